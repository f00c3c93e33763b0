#pragma once
// A small JSON writer for the live bench's answers: objects and arrays built
// by appending, strings escaped, numbers that JSON cannot hold (NaN and the
// infinities) written as the strings "nan", "inf" and "-inf".
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace gaugehost::json {

inline std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      default:
        if (c < 0x20 || c >= 0x7F) {  // control bytes, and bytes of module text that may not be UTF-8
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += char(c);
        }
    }
  }
  return out + "\"";
}

inline std::string number(double value) {
  if (std::isnan(value)) return "\"nan\"";
  if (std::isinf(value)) return value > 0 ? "\"inf\"" : "\"-inf\"";
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

inline std::string number(int64_t value) { return std::to_string(value); }
inline std::string number(uint64_t value) { return std::to_string(value); }
inline std::string number(int value) { return std::to_string(value); }
inline std::string number(uint32_t value) { return std::to_string(value); }
inline std::string boolean(bool value) { return value ? "true" : "false"; }

// Appends "key": value pairs or array items, with the commas between them.
class Writer {
 public:
  explicit Writer(char open) : text_(1, open), close_(open == '{' ? '}' : ']') {}
  Writer& field(const std::string& key, const std::string& raw_value) {
    comma();
    text_ += quoted(key) + ":" + raw_value;
    return *this;
  }
  Writer& item(const std::string& raw_value) {
    comma();
    text_ += raw_value;
    return *this;
  }
  std::string done() const { return text_ + close_; }

 private:
  void comma() {
    if (text_.size() > 1) text_ += ',';
  }
  std::string text_;
  char close_;
};

}  // namespace gaugehost::json
