#pragma once
// The host's one way of writing an address or code in hex: "0x" and at
// least `digits` upper-case digits.
#include <cstdint>
#include <cstdio>
#include <string>

namespace host {

inline std::string hex(uint64_t value, int digits = 8) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

}  // namespace host
