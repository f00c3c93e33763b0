#pragma once
// The host's conversion from a simulator double to a 32-bit integer, the
// same the modules make (a test holds the two to one table): the fraction
// is discarded (toward zero), NaN gives 0 and values beyond the range
// saturate. A plain cast is undefined for NaN and values out of range.
#include <cmath>
#include <cstdint>

namespace host {

inline int32_t to_int32(double value) {
  if (std::fabs(value) < 2147483648.0) return static_cast<int32_t>(value);
  if (std::isnan(value)) return 0;
  return value > 0.0 ? INT32_MAX : INT32_MIN;
}

}  // namespace host
