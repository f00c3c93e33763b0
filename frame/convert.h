#pragma once
// The one conversion from a simulator double to a 32-bit integer. A plain
// cast is undefined for NaN and for values out of range; here every input has
// a defined result: the fraction is discarded (toward zero), NaN gives 0 and
// values beyond the range saturate.
#include "frame/abi.h"

inline int32_t truncate_to_int32(double value) {
  if (!(value == value)) return 0;  // NaN
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}
