#pragma once
// The one conversion from a simulator double to a 32-bit integer. A plain
// cast is undefined for NaN and for values out of range; here every input has
// a defined result: the fraction is discarded (toward zero), NaN gives 0 and
// values beyond the range saturate.
#include "frame/abi.h"

inline int32_t truncate_to_int32(double value) {
  // Every value of magnitude below 2^31 truncates into range, so one
  // comparison lets the usual values through. It is a quiet one: NaN fails it
  // without raising the invalid-operation exception, as the NaN test below.
  if (__builtin_isless(__builtin_fabs(value), 2147483648.0)) return static_cast<int32_t>(value);
  if (!(value == value)) return 0;  // NaN
  return value > 0.0 ? INT32_MAX : INT32_MIN;
}
