// The frame's routines on records of their own: hiding and showing by chain
// index, the double-to-integer conversion (and the host's own, held to the
// same table), and the power and lighting state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "frame/convert.h"
#include "host/base/to_int32.h"
#include "frame/element_flags.h"
#include "frame/module_state.h"
#include "frame/services.h"

namespace {

// A chain of three elements: root -> a -> b.
struct SmallChain {
  ElementHeader b{};
  ElementHeader* const b_next[2] = {&b, nullptr};
  ElementHeader a{};
  ElementHeader* const a_next[2] = {&a, nullptr};
  ElementHeader root{};

  SmallChain() {
    root.next = a_next;
    a.next = b_next;
    root.image_flags = 0x3;
    a.image_flags = 0x4083;
    b.image_flags = 0x40000003;
  }
  std::vector<uint32_t> flags() const { return {root.image_flags, a.image_flags, b.image_flags}; }
};

TEST(ElementFlags, ActOnTheElementAtTheChainIndex) {
  struct Case {
    bool set;
    uint32_t index;
    uint32_t mask;
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      {true, 0, image_hidden, {0x40000003, 0x4083, 0x40000003}},   // index 0 is the root itself
      {true, 1, image_hidden, {0x3, 0x40004083, 0x40000003}},
      {true, 2, image_hidden, {0x3, 0x4083, 0x40000003}},          // already hidden: unchanged
      {false, 2, image_hidden, {0x3, 0x4083, 0x3}},
      {false, 1, image_hidden, {0x3, 0x4083, 0x40000003}},         // already shown: unchanged
      {true, 3, image_hidden, {0x3, 0x4083, 0x40000003}},          // past the end: nothing
      {false, 3, image_hidden, {0x3, 0x4083, 0x40000003}},
      {true, 0xFFFFFFFF, image_hidden, {0x3, 0x4083, 0x40000003}},
      {false, 1, 0x80, {0x3, 0x4003, 0x40000003}},                 // only the mask's bits
  };
  for (const Case& c : cases) {
    SmallChain chain;
    if (c.set) {
      set_element_flags(&chain.root, c.index, c.mask);
    } else {
      clear_element_flags(&chain.root, c.index, c.mask);
    }
    EXPECT_EQ(chain.flags(), c.expected) << (c.set ? "set" : "clear") << " index " << c.index;
  }
}

TEST(ElementFlags, HideThenShowRestoresTheWord) {
  SmallChain chain;
  const auto before = chain.flags();
  for (uint32_t index = 0; index < 3; ++index) {
    hide_element(&chain.root, index);
    show_element(&chain.root, index);
  }
  // b started hidden, so showing it clears the bit; every other word is back.
  EXPECT_EQ(chain.flags(), (std::vector<uint32_t>{before[0], before[1], 0x3}));
  hide_element(&chain.root, 2);
  EXPECT_EQ(chain.flags(), before);
}

TEST(ElementFlags, StopAtAnEmptyNextList) {
  SmallChain chain;
  ElementHeader* const empty[1] = {nullptr};
  chain.a.next = empty;  // a list whose first entry is 0 ends the chain too
  set_element_flags(&chain.root, 2, image_hidden);
  clear_element_flags(&chain.root, 2, image_hidden);
  EXPECT_EQ(chain.b.image_flags, 0x40000003u);
}

TEST(TruncateToInt32, DefinedForEveryInput) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double in;
    int32_t out;
  } cases[] = {
      {0.0, 0},          {0.9, 0},           {1.7, 1},          {-0.5, 0},        {-1.9, -1},
      {1.9, 1},          {359.99, 359},      {2147483647.0, INT32_MAX},           {2147483647.9, INT32_MAX},
      {3e9, INT32_MAX},  {inf, INT32_MAX},   {-2147483648.0, INT32_MIN},          {-2147483648.9, INT32_MIN},
      {-3e9, INT32_MIN}, {-inf, INT32_MIN},  {std::nan(""), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(truncate_to_int32(c.in), c.out) << c.in;
    EXPECT_EQ(host::to_int32(c.in), c.out) << c.in << ", the host's own conversion";
  }
}

// A service table of our own: refresh_module_var copies from a small store.
double store_773 = 0;
double store_619 = 0;
std::vector<uint32_t> refreshed;

void GAUGE_CALL fake_refresh(ModuleVar* var) {
  refreshed.push_back(var->id);
  var->value.number = var->id == 773 ? store_773 : var->id == 619 ? store_619 : 0;
}

TEST(ModuleState, RefreshesPowerThenLightingAndTruncates) {
  alignas(8) static char table[0x100] = {};
  void (*refresh)(ModuleVar*) = fake_refresh;
  std::memcpy(table + panel::refresh_module_var_at, &refresh, sizeof refresh);
  ImportTable[0].table = table;

  const struct {
    double power, lights;
    int32_t power_state, lights_state;
  } cases[] = {
      {1.0, 0.0, 1, 0}, {0.9, 1.9, 0, 1}, {1.7, 2.0, 1, 2}, {-0.5, -1.0, 0, -1}, {std::nan(""), 1.0, 0, 1},
  };
  for (const auto& c : cases) {
    store_773 = c.power;
    store_619 = c.lights;
    refreshed.clear();
    refresh_power_and_lights();
    EXPECT_EQ(refreshed, (std::vector<uint32_t>{773, 619}));
    EXPECT_EQ(power_state, c.power_state) << c.power;
    EXPECT_EQ(lights_state, c.lights_state) << c.lights;
  }
  ImportTable[0].table = nullptr;
}

}  // namespace
