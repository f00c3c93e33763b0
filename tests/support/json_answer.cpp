/*
 * Turns a bench's answer into JSON and its base64 text into bytes.
 */
#include "tests/support/json_answer.h"

namespace test {

nlohmann::json parse_answer(const std::string& text) { return nlohmann::json::parse(text); }

std::string from_base64(const std::string& text) {
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const size_t digit = digits.find(c);
    if (digit == std::string::npos) break;  // the padding
    bits = bits << 6 | uint32_t(digit);
    // `count` goes 6, 12 to 4, 10 to 2, 8 to 0: four digits give three bytes.
    if ((count += 6) >= 8) bytes += char(bits >> (count -= 8));
  }
  return bytes;
}

}  // namespace test
