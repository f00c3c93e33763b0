/*
 * Expands a printf-style format in one pass, with the parsing kept apart from guest memory: the
 * formatter pulls arguments and strings through two callbacks, and the guest entry point binds
 * these to an emulator. Each numeric conversion becomes a prefix (sign or 0x) and a body, held
 * separately until the padding is placed. An argument is pulled when its conversion is reached, so
 * the format alone decides how far the argument list is read.
 */
#include "host/emulate/wsprintf.h"

#include <algorithm>
#include <cstdio>

#include "host/emulate/emulator.h"
#include "host/base/hex.h"

namespace host {

std::string format_wsprintf(const std::string& format, const std::function<uint32_t()>& next,
                            const std::function<std::string(uint32_t)>& string) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    // A format that ends inside a conversion, as in "abc%" or "abc%-5", stops here or at the later
    // check: "abc" is kept and no argument is pulled.
    if (++i >= format.size()) break;
    bool left = false, zero = false, alternate = false;
    for (; i < format.size(); ++i) {
      if (format[i] == '-') left = true;
      else if (format[i] == '0') zero = true;
      else if (format[i] == '#') alternate = true;
      else break;
    }
    size_t width = 0;
    // Capping at each digit keeps the product from overflowing: 99999 goes 9, 99, 999, 1024, 1024.
    for (; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i) width = std::min<size_t>(width * 10 + (format[i] - '0'), 1024);
    bool has_precision = false;
    size_t precision = 0;
    if (i < format.size() && format[i] == '.') {
      has_precision = true;
      for (++i; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i)
        precision = std::min<size_t>(precision * 10 + (format[i] - '0'), 1024);
    }
    while (i < format.size() && (format[i] == 'l' || format[i] == 'h')) ++i;
    if (i >= format.size()) break;
    const char type = format[i];

    std::string prefix, body;
    bool number = true;
    switch (type) {
      case 'd':
      case 'i': {
        const int32_t v = int32_t(next());
        // Negated in 64 bits, since 2147483648, the magnitude of the lowest value, does not fit an
        // int32_t.
        const int64_t magnitude = v < 0 ? -int64_t(v) : int64_t(v);
        if (v < 0) prefix = "-";
        body = std::to_string(magnitude);
        break;
      }
      case 'u': body = std::to_string(next()); break;
      case 'x':
      case 'X': {
        const uint32_t v = next();
        char text[16];
        std::snprintf(text, sizeof text, type == 'x' ? "%x" : "%X", v);
        body = text;
        if (alternate && v != 0) prefix = type == 'x' ? "0x" : "0X";
        break;
      }
      case 'c':
        body = std::string(1, char(next() & 0xFF));
        number = false;
        break;
      case 's': {
        const uint32_t address = next();
        body = address ? string(address) : "(null)";
        if (has_precision && body.size() > precision) body.resize(precision);
        number = false;
        break;
      }
      default:  // "%%" and unknown conversions print the character itself
        // The continue resumes the outer loop, so the character gets no padding and uses up no
        // argument.
        out += type;
        continue;
    }
    if (number && has_precision) {
      // Precision zeros go into the body, behind the prefix: "%.3d" of -5 gives "-005".
      if (body.size() < precision) body.insert(0, precision - body.size(), '0');
      if (precision == 0 && body == "0") body.clear();
    }
    const size_t length = prefix.size() + body.size();
    if (length >= width) {
      out += prefix + body;
    } else if (left) {
      out += prefix + body + std::string(width - length, ' ');
    } else if (zero && !(number && has_precision)) {
      // Zeros go between prefix and digits: "%05d" of -42 gives "-0042". A number with a precision
      // is padded with spaces instead: "%05.3d" of 7 gives "  007".
      out += prefix + std::string(width - length, '0') + body;
    } else {
      out += std::string(width - length, ' ') + prefix + body;
    }
  }
  return out;
}

uint32_t guest_wsprintf(Emulator& emulator, uint32_t buffer, uint32_t format, uint32_t first_arg) {
  constexpr size_t limit = 1024;  // wsprintfA writes at most 1024 bytes, NUL included
  const std::string text = format_wsprintf(
      emulator.cstring(format, 4096),
      [&emulator, at = first_arg]() mutable {
        // The position lives in the closure, so successive calls walk up the stack one 4-byte slot
        // at a time.
        const uint32_t v = emulator.u32(at);
        at += 4;
        return v;
      },
      [&emulator](uint32_t address) { return emulator.cstring(address, 4096); });
  // One byte is left for the NUL: 2000 characters are cut to 1023, and 1024 bytes are written.
  std::string out = text.substr(0, limit - 1);
  if (!emulator.write(buffer, out.c_str(), out.size() + 1)) {
    emulator.stop("wsprintfA cannot write to its buffer at " + hex(buffer));
    return 0;
  }
  return uint32_t(out.size());
}

}  // namespace host
