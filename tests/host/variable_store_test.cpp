// The variable store: numbers stored as the modules read them, whoever
// stores them, and the integer rule seen through a real gauge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "host/records/record_offsets.h"
#include "host/sim/variable_store.h"
#include "tests/support/module_records.h"

namespace {

uint64_t bits(double value) {
  uint64_t b;
  std::memcpy(&b, &value, sizeof b);
  return b;
}

TEST(VariableStore, IntegerVariablesHoldTruncatedInt32) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const struct {
    uint32_t id;
    double value;
    uint64_t stored;
  } cases[] = {
      {43, 1.0, 1},
      {43, 2.9, 2},
      {52, -1.5, 0xFFFFFFFF},  // -1 in the first four bytes, zero after them
      {52, std::nan(""), 0},
      {43, 1e10, 0x7FFFFFFF},
      {43, -inf, 0x80000000},
      {45, 1.0, bits(1.0)},    // every other identifier holds the double
      {45, 1e-320, bits(1e-320)},
  };
  for (const auto& c : cases) {
    host::VariableStore store;
    store.set_number(c.id, c.value);
    EXPECT_EQ(store.raw(c.id), c.stored) << c.id << " = " << c.value;
  }
  host::VariableStore store;
  EXPECT_EQ(store.raw(773), 0u) << "an unset variable reads 0";
  store.set_number(52, 2);
  EXPECT_EQ(store.number(52), 2.0);
}

class IntegerVariableThroughGauge : public test::LoadedModule {
 protected:
  IntegerVariableThroughGauge() : LoadedModule("navrecv") {}
};

// A library user storing 43 as a plain number gets the TO triangle.
TEST_F(IntegerVariableThroughGauge, SetNumberOnTheToFromVariableShowsTo) {
  namespace rec = host::records;
  constexpr int day_to_triangle = 20, day_from_triangle = 19;
  host.set_number(773, 1);
  host.set_number(43, 1);
  host.start("ki204");
  host.frame("ki204");
  const auto chain = host.chain("ki204");
  auto shown = [&](int index) { return !(host.read_u32(chain.at(index) + rec::element::image_flags) & rec::image_flag::hidden); };
  EXPECT_TRUE(shown(day_to_triangle));
  EXPECT_FALSE(shown(day_from_triangle));
}

}  // namespace
