#include "host/emulate/x87.h"

#include <bit>
#include <cstring>

namespace host {
namespace {

constexpr uint64_t integer_bit = uint64_t(1) << 63;
constexpr uint64_t double_fraction = (uint64_t(1) << 52) - 1;
constexpr uint64_t double_infinity = uint64_t(0x7FF) << 52;
constexpr uint64_t double_quiet_bit = uint64_t(1) << 51;
constexpr uint64_t default_nan = 0xFFF8000000000000;  // the x87 "indefinite"
constexpr int extended_bias = 16383;
constexpr int double_bias = 1023;

// value >> shift, rounded to nearest with ties to even; any shift.
uint64_t shift_rounded(uint64_t value, int shift) {
  if (shift == 0) return value;
  if (shift > 64) return 0;  // below half of the last place kept
  const uint64_t kept = shift == 64 ? 0 : value >> shift;
  const uint64_t rest = shift == 64 ? value : value & ((uint64_t(1) << shift) - 1);
  const uint64_t half = uint64_t(1) << (shift - 1);
  return kept + (rest > half || (rest == half && (kept & 1)));
}

double from_bits(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

double x87_to_double(uint64_t significand, uint16_t sign_exponent) {
  const uint64_t sign = uint64_t(sign_exponent >> 15) << 63;
  const int exponent = sign_exponent & 0x7FFF;
  if (exponent == 0x7FFF) {
    if (!(significand & integer_bit)) return from_bits(default_nan);  // pseudo-infinity or pseudo-NaN
    const uint64_t fraction = significand & ~integer_bit;
    if (fraction == 0) return from_bits(sign | double_infinity);
    return from_bits(sign | double_infinity | double_quiet_bit | (fraction >> 11));
  }
  if (exponent != 0 && !(significand & integer_bit)) return from_bits(default_nan);  // unnormal
  if (significand == 0) return from_bits(sign);
  // Normalised: the integer bit at bit 63, the exponent lowered to match
  // (denormals and pseudo-denormals have the exponent of 1).
  const int leading = std::countl_zero(significand);
  const uint64_t normalised = significand << leading;
  const int biased = (exponent == 0 ? 1 : exponent) - leading - extended_bias + double_bias;
  if (biased >= 0x7FF) return from_bits(sign | double_infinity);
  if (biased >= 1) {
    uint64_t kept = shift_rounded(normalised, 11);  // 53 bits, or 2^53 once rounded up
    int stored = biased;
    if (kept >> 53) {
      kept >>= 1;
      ++stored;
    }
    if (stored >= 0x7FF) return from_bits(sign | double_infinity);
    return from_bits(sign | (uint64_t(stored) << 52) | (kept & double_fraction));
  }
  // A denormal double (or zero); rounded up into the smallest normal, its
  // carry lands in the exponent field by itself.
  return from_bits(sign | shift_rounded(normalised, 11 + (1 - biased)));
}

int x87_depth(uint16_t tag_word) {
  int depth = 0;
  for (int r = 0; r < 8; ++r) depth += ((tag_word >> (2 * r)) & 3) != 3;
  return depth;
}

bool x87_has_top(uint16_t status_word, uint16_t tag_word) {
  const int top = (status_word >> 11) & 7;
  return ((tag_word >> (2 * top)) & 3) != 3;
}

}  // namespace host
