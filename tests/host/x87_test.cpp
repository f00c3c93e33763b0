// The x87 state the host reads from the engine after a call: an 80-bit
// result becomes the double that FSTP would store, and the tag word says
// how deep the register stack is.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>

#include "host/emulate/x87.h"

namespace {

TEST(X87, ExtendedValuesBecomeTheDoublesFstpStores) {
  const struct {
    uint64_t significand;
    uint16_t sign_exponent;
    uint64_t double_bits;
  } rows[] = {
      {0x8000000000000000, 0x3FFF, 0x3FF0000000000000},  // 1
      {0xA000000000000000, 0xC000, 0xC004000000000000},  // -2.5
      {0x0000000000000000, 0x8000, 0x8000000000000000},  // -0
      {0x8000000000000400, 0x3FFF, 0x3FF0000000000000},  // 1 + half a place: ties to even, down
      {0x8000000000000C00, 0x3FFF, 0x3FF0000000000002},  // 1 + 1.5 places: ties to even, up
      {0x8000000000000401, 0x3FFF, 0x3FF0000000000001},  // just over half a place: up
      {0xFFFFFFFFFFFFFC00, 0x43FE, 0x7FF0000000000000},  // rounds past the largest double: infinity
      {0x8000000000000000, 0x4400, 0x7FF0000000000000},  // too large
      {0x8000000000000000, 0x3BCD, 0x0000000000000001},  // 2^-1074, the smallest denormal
      {0x8000000000000000, 0x3BCC, 0x0000000000000000},  // 2^-1075: a tie, to even (zero)
      {0xC000000000000000, 0x3BCC, 0x0000000000000001},  // 1.5 * 2^-1075: up
      {0xFFFFFFFFFFFFFFFF, 0x3C00, 0x0010000000000000},  // rounds up into the smallest normal
      {0x8000000000000000, 0x0001, 0x0000000000000000},  // far below: zero
      {0x8000000000000000, 0x7FFF, 0x7FF0000000000000},  // infinity
      {0xC000000000000001, 0xFFFF, 0xFFF8000000000000},  // a quiet NaN, its payload's top kept
      {0xA000000000000800, 0x7FFF, 0x7FFC000000000001},  // a signalling NaN, quieted
      {0x4000000000000000, 0x7FFF, 0xFFF8000000000000},  // pseudo-NaN: the default NaN
      {0x4000000000000000, 0x3FFF, 0xFFF8000000000000},  // unnormal: the default NaN
      {0x4000000000000000, 0x0000, 0x0000000000000000},  // an extended denormal, far below a double's
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << std::hex << row.sign_exponent << ":" << row.significand);
    EXPECT_EQ(std::bit_cast<uint64_t>(host::x87_to_double(row.significand, row.sign_exponent)), row.double_bits);
  }
}

#if defined(__x86_64__) || defined(__i386__)
// On an x86 host, long double is the same 80-bit format and its conversion
// is FSTP itself: every pattern, near a double's range and far from it, must
// convert alike.
TEST(X87, AgreesWithThisMachinesOwnUnit) {
  uint64_t state = 0x2545F4914F6CDD1D;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  int mismatches = 0;
  for (int i = 0; i < 200000 && mismatches < 5; ++i) {
    const uint64_t significand = next();
    const uint64_t draw = next();
    // Half of the exponents within a double's reach and its edges, half any.
    const uint16_t exponent = i % 2 ? uint16_t(draw & 0x7FFF) : uint16_t(16383 - 1100 + int(draw % 2200));
    const uint16_t sign_exponent = uint16_t(exponent | ((draw >> 40) & 1) << 15);
    long double extended = 0;
    std::memcpy(&extended, &significand, 8);
    std::memcpy(reinterpret_cast<char*>(&extended) + 8, &sign_exponent, 2);
    const uint64_t expected = std::bit_cast<uint64_t>(double(extended));
    const uint64_t got = std::bit_cast<uint64_t>(host::x87_to_double(significand, sign_exponent));
    if (got != expected) {
      ++mismatches;
      ADD_FAILURE() << std::hex << sign_exponent << ":" << significand << " gave " << got << ", the unit " << expected;
    }
  }
}
#endif

TEST(X87, TheTagWordGivesTheStackDepthAndWhetherTopHoldsAValue) {
  const struct {
    uint16_t status_word;
    uint16_t tag_word;
    int depth;
    bool has_top;
  } rows[] = {
      {0x0000, 0xFFFF, 0, false},  // reset
      {0x3800, 0x3FFF, 1, true},   // one value pushed: TOP 7, register 7 valid
      {0x3000, 0x0FFF, 2, true},   // two values: TOP 6
      {0x0000, 0x3FFF, 1, false},  // a value, but not where TOP points
      {0x0000, 0xFFFD, 1, true},   // a zero (tag 01) in register 0
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << std::hex << row.status_word << " " << row.tag_word);
    EXPECT_EQ(host::x87_depth(row.tag_word), row.depth);
    EXPECT_EQ(host::x87_has_top(row.status_word, row.tag_word), row.has_top);
  }
}

}  // namespace
