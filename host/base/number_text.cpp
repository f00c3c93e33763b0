/*
 * Formats a double with std::to_chars, once NaN and the infinities have been answered by name.
 */
#include "host/base/number_text.h"

#include <charconv>
#include <cmath>

namespace host {

std::string number_text(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // The longest result, such as -2.2250738585072014e-308, takes 24 characters, so the conversion
  // cannot run out of room.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

}  // namespace host
