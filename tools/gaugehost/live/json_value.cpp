#include "tools/gaugehost/live/json_value.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace gaugehost {

namespace {

// The length of the well-formed UTF-8 sequence at `at`, or 0 when there is
// none; `skip` is then how many bytes one U+FFFD stands for: the lead byte
// and the continuation bytes that could still have been part of it.
size_t utf8_sequence(std::string_view s, size_t at, size_t& skip) {
  const unsigned char lead = s[at];
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range; overlongs and surrogates excluded
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    skip = 1;
    return 0;
  }
  for (size_t k = 1; k < length; ++k) {
    const unsigned char c = at + k < s.size() ? s[at + k] : 0;
    if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) {
      skip = k;
      return 0;
    }
  }
  return length;
}

void write_string(std::string& out, std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < s.size();) {
    // Printable ASCII, most of any answer (a picture's base64 above all),
    // goes in whole runs.
    size_t plain = i;
    while (plain < s.size() && s[plain] >= 0x20 && s[plain] < 0x7F && s[plain] != '"' && s[plain] != '\\') ++plain;
    out.append(s.data() + i, plain - i);
    i = plain;
    if (i == s.size()) break;
    const char c = s[i];
    switch (c) {
      case '"': out += "\\\""; ++i; continue;
      case '\\': out += "\\\\"; ++i; continue;
      case '\b': out += "\\b"; ++i; continue;
      case '\f': out += "\\f"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      default: break;
    }
    if (static_cast<unsigned char>(c) < 0x20) {
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 0xF];
      ++i;
      continue;
    }
    size_t skip = 0;
    const size_t length = utf8_sequence(s, i, skip);
    if (length) {
      out.append(s.data() + i, length);
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      i += skip;
    }
  }
  out += '"';
}

void write_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";  // JSON has no such number; the benches send these as text
    return;
  }
  char text[32];
  const char* end = std::to_chars(text, text + sizeof text, value).ptr;
  out.append(text, size_t(end - text));
  // A whole number stays a floating-point one, as "90.0".
  if (std::string_view(text, end - text).find_first_of(".e") == std::string_view::npos) out += ".0";
}

}  // namespace

Json::Json(const std::vector<std::string>& texts) : value_(Array(texts.begin(), texts.end())) {}

void Json::push_back(Json item) {
  if (std::holds_alternative<std::nullptr_t>(value_)) value_ = Array{};
  std::get<Array>(value_).push_back(std::move(item));
}

Json& Json::back() { return std::get<Array>(value_).back(); }

Json& Json::operator[](const std::string& name) {
  if (std::holds_alternative<std::nullptr_t>(value_)) value_ = Object{};
  return std::get<Object>(value_)[name];
}

void Json::update(const Json& other) {
  for (const auto& [name, value] : std::get<Object>(other.value_)) (*this)[name] = value;
}

std::string Json::dump() const {
  std::string out;
  write(out);
  return out;
}

void Json::write(std::string& out) const {
  struct Writer {
    std::string& out;
    void operator()(std::nullptr_t) const { out += "null"; }
    void operator()(bool b) const { out += b ? "true" : "false"; }
    void operator()(int64_t n) const { out += std::to_string(n); }
    void operator()(uint64_t n) const { out += std::to_string(n); }
    void operator()(double d) const { write_number(out, d); }
    void operator()(const std::string& s) const { write_string(out, s); }
    void operator()(const Array& items) const {
      out += '[';
      for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        items[i].write(out);
      }
      out += ']';
    }
    void operator()(const Object& members) const {
      out += '{';
      bool first = true;
      for (const auto& [name, value] : members) {
        if (!first) out += ',';
        first = false;
        write_string(out, name);
        out += ':';
        value.write(out);
      }
      out += '}';
    }
  };
  std::visit(Writer{out}, value_);
}

}  // namespace gaugehost
