#include "host/base/printable.h"

#include <cstdint>
#include <cstdio>

namespace host {
namespace {

// The code point of the UTF-8 character at text[at] and its length in
// bytes; length 0 for a byte that starts no valid character (a stray
// continuation byte, an overlong form, a surrogate, past U+10FFFF, cut off).
std::pair<uint32_t, size_t> decode(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return uint8_t(text[i]); };
  const uint8_t lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || at + length > text.size()) return {0, 0};
  uint32_t code = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {0, 0};
    code = code << 6 | (byte(at + i) & 0x3F);
  }
  static constexpr uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {0, 0};
  return {code, length};
}

// Characters that print nothing visible or rearrange the text around them.
bool invisible(uint32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0xAD || (code >= 0x200B && code <= 0x200F) ||
         (code >= 0x2028 && code <= 0x202E) || (code >= 0x2060 && code <= 0x206F) || code == 0xFEFF ||
         (code >= 0xFFF9 && code <= 0xFFFB);
}

}  // namespace

std::string printable(std::string_view text, size_t max_bytes) {
  std::string out;
  char escape[12];
  size_t at = 0;
  while (at < text.size() && at < max_bytes) {
    const auto [code, length] = decode(text, at);
    if (length == 0) {
      std::snprintf(escape, sizeof escape, "\\x%02x", unsigned(uint8_t(text[at])));
      out += escape;
      ++at;
    } else if (invisible(code)) {
      std::snprintf(escape, sizeof escape, code < 0x80 ? "\\x%02x" : "\\u%04x", unsigned(code));
      out += escape;
      at += length;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
  }
  if (at < text.size()) out += "...";
  return out;
}

}  // namespace host
