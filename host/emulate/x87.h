#pragma once
// The x87 unit's state as the host reads it from the engine after a call:
// 80-bit extended values and the tag word.
#include <cstdint>

namespace host {

// An 80-bit extended value (64-bit significand with its explicit integer
// bit; sign and 15-bit exponent) as a double, as FSTP to a double stores it
// with round-to-nearest: ties to even, overflow to infinity, small values
// to denormals, NaNs quieted with the top of their payload, and encodings
// the unit rejects (unnormals, pseudo-NaNs) as the default NaN.
double x87_to_double(uint64_t significand, uint16_t sign_exponent);

// Values on the x87 register stack, from a tag word: two bits a register,
// 11 for an empty one.
int x87_depth(uint16_t tag_word);

// Whether ST(0) holds a value: the tag of the register the status word's
// TOP field names.
bool x87_has_top(uint16_t status_word, uint16_t tag_word);

}  // namespace host
