// The ADF indicator ("ki227") and the radio magnetic indicator ("ki229") of
// module navrecv, driven through the stand-in host: the bearing needle from
// radial and heading, the shared ADF needle value and its power rule, the
// switch between day and luminous sets, the HDG knob, the card setting the
// module keeps once for every placement, and the readout text.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/module_records.h"

namespace {

namespace rec = host::records;
namespace service = host::service;

constexpr uint32_t hidden_bit = rec::image_flag::hidden;
constexpr uint32_t flags_at = rec::element::image_flags;
constexpr uint32_t needle_callback_at = rec::needle::callback;
constexpr uint32_t string_buffer_at = rec::string::text_buffer;
constexpr uint32_t string_callback_at = rec::string::callback;
constexpr uint32_t string_value_at = rec::string::sources[0] + rec::module_var::value;  // of source variable 1

// A held knob's first repeat comes after this many frames held, then one every repeat_every.
constexpr int repeat_delay = host::click_repeat_delay_frames, repeat_every = host::click_repeat_interval_frames;

// Variables the two gauges read.
constexpr uint32_t power_var = 773, lights_var = 619, adf_var = 39, heading_var = 81, radial_var = 25;

// Element indexes by role.
constexpr int ki227_knob = 1, ki227_cards[] = {2, 6}, ki227_adf[] = {3, 7}, ki227_readouts[] = {5, 9};
constexpr int ki229_adf[] = {2, 6}, ki229_bearing[] = {3, 7};

uint64_t bits_of(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

class Navrecv : public test::LoadedModule {
 protected:
  Navrecv() : LoadedModule("navrecv") {}

  void fresh() {
    ASSERT_NO_THROW(host.reload());
  }
  uint32_t element(const char* gauge, int index) const { return host.chain(gauge).at(index); }
  std::vector<uint32_t> all_flags(const char* gauge) const {
    std::vector<uint32_t> words;
    for (uint32_t e : host.chain(gauge)) words.push_back(host.read_u32(e + flags_at));
    return words;
  }
  std::vector<int> visible(const char* gauge) const {
    std::vector<int> indexes;
    const auto chain = host.chain(gauge);
    for (size_t i = 0; i < chain.size(); ++i)
      if (!(host.read_u32(chain[i] + flags_at) & hidden_bit)) indexes.push_back(int(i));
    return indexes;
  }

  // The value the host gets from an element callback (needle or string).
  double ask(const char* gauge, int index, uint32_t callback_at = needle_callback_at) {
    const uint32_t e = element(gauge, index);
    return host.call_double(host.read_u32(e + callback_at), {e});
  }
  double card() { return ask("ki227", ki227_cards[0]); }

  // One update pass of a gauge with the given power and lighting values.
  void pass(const char* gauge, double power, double lights) {
    host.set_number(power_var, power);
    host.set_number(lights_var, lights);
    host.frame(gauge);
  }
  // The gauge callback called directly with any service code and extra word.
  host::CallResult callback(const char* gauge, uint32_t code, uint32_t extra = 0) {
    const uint32_t header = host.gauge_header(gauge);
    return host.call(host.read_u32(header + rec::gauge_header::gauge_callback), {header, code, extra});
  }
  // Variable ids of the refresh_module_var calls logged since the last clear.
  std::vector<uint32_t> refreshed() const {
    std::vector<uint32_t> ids;
    for (const auto& c : host.calls())
      if (c.offset == service::refresh_module_var) ids.push_back(host.read_u32(c.args.at(0) + rec::module_var::id));
    return ids;
  }
};

class Ki229 : public Navrecv {
 protected:
  double bearing(double radial, double heading, double power = 1) {
    host.set_number(radial_var, radial);
    host.set_number(heading_var, heading);
    pass("ki229", power, 0);
    const double luminous = ask("ki229", ki229_bearing[0]);
    EXPECT_EQ(bits_of(ask("ki229", ki229_bearing[1])), bits_of(luminous)) << "both bearing needles give one value";
    return luminous;
  }
};

class Ki227 : public Navrecv {
 protected:
  // Face pixels inside the three click areas.
  struct Point {
    int x, y;
  };
  static constexpr Point down{13, 200}, up{37, 200}, readout{68, 150};
  void click(Point p, int held = 0) { ASSERT_TRUE(host.click("ki227", p.x, p.y, held)) << p.x << "," << p.y; }
  // Moves the card setting from 0 to the given one with decrements or increments.
  void set_card(int degrees) {
    const bool downwards = degrees > 180;
    for (int i = 0; i < (downwards ? 360 - degrees : degrees); ++i) click(downwards ? down : up);
    ASSERT_EQ(card(), degrees);
  }
  // Back to card 0 with the readout off, as at load, without the cost of a
  // reload: the setting and the switch are the only state the clicks change.
  void reset() {
    const int setting = int(card());
    for (int i = 0; i < (setting > 180 ? 360 - setting : setting); ++i) click(setting > 180 ? up : down);
    ASSERT_EQ(card(), 0.0);
    pass("ki227", 1, 0);
    if (text(ki227_readouts[0]) != "   ") click(readout);
    ASSERT_EQ(text(ki227_readouts[0]), "   ");
  }
  std::string text(int index) {
    ask("ki227", index, string_callback_at);
    return host.read_string(host.read_u32(element("ki227", index) + string_buffer_at));
  }
};

class Adf : public Navrecv {};

// ----- KI 229 bearing needle -----

TEST_F(Ki229, BearingNeedleFromRadialAndHeading) {
  const struct {
    double radial, heading, needle;
  } rows[] = {
      // radial units  heading  needle
      {0, 0, 180},
      {90 * 182, 0, 270},
      {90 * 182, 270, 360},
      {180 * 182, 0, 360},              // a station dead astern of north gives 360, never 0
      {181 * 182, 0, 1},
      {65535, 90, 90},                  // 360 degrees after the division
      {361 * 182, 0, 180},              // clamped to 360 degrees
      {1000000, 0, 180},
      {181, 359, 181},                  // 0 degrees after the division
      {90 * 182, 360, 270},             // heading 360 reads as heading 0
      {181 * 182, 360, 1},
      {181.9, 0, 180},                  // whole units first: 181 units are 0 degrees
      {32941.9, 0, 360},                // 32941 units are 180 degrees, not 181
      {0, 89.9, 91},                    // the heading is cut to 89, not rounded
      {-182, 0, 180},                   // a negative radial taken as unsigned is far beyond the circle
      {0, -90, 270},
      {0, 450, 90},                     // 360 - 450 wraps round in unsigned arithmetic
  };
  for (const auto& r : rows) {
    EXPECT_EQ(bearing(r.radial, r.heading), r.needle) << "radial " << r.radial << ", heading " << r.heading;
  }
}

TEST_F(Ki229, BearingNeedleParksOnlyWithPowerZero) {
  EXPECT_EQ(ask("ki229", ki229_bearing[0]), 0.0) << "at load";
  const struct {
    double power;
    bool follows;
  } rows[] = {{0, false}, {0.9, false}, {-0.5, false}, {1, true}, {1.5, true}, {2, true}, {-1, true}, {1000, true}};
  for (const auto& r : rows) {
    EXPECT_EQ(bearing(90 * 182, 0, r.power), r.follows ? 270.0 : 0.0) << "power " << r.power;
  }
  // Nothing carries over: a powered pass after a parked one computes afresh.
  EXPECT_EQ(bearing(0, 0, 0), 0.0);
  EXPECT_EQ(bearing(0, 0, 1), 180.0);
}

TEST_F(Ki229, PassRefreshesItsVariablesInOrder) {
  host.clear_calls();
  pass("ki229", 1, 0);
  EXPECT_EQ(refreshed(), (std::vector<uint32_t>{power_var, lights_var, adf_var, heading_var, radial_var}));
  host.clear_calls();
  pass("ki229", 0, 2);
  EXPECT_EQ(refreshed(), (std::vector<uint32_t>{power_var, lights_var, adf_var, heading_var, radial_var}))
      << "power and lighting change nothing in what is read";
  EXPECT_TRUE(host.key_events().empty());
}

TEST_F(Ki229, HasNoClickArea) {
  host.start("ki229");
  EXPECT_TRUE(host.click_areas("ki229").empty());
  const auto before = all_flags("ki229");
  for (auto [x, y] : {std::pair{0, 0}, {125, 129}, {13, 200}, {37, 200}, {68, 150}, {251, 253}}) {
    EXPECT_FALSE(host.click("ki229", x, y, 3)) << x << "," << y;
  }
  EXPECT_EQ(all_flags("ki229"), before);
  EXPECT_TRUE(host.key_events().empty());
}

// ----- the shared ADF needle -----

TEST_F(Adf, NeedleFollowsVariable39OnlyWithPowerExactlyOne) {
  for (const char* gauge : {"ki227", "ki229"}) {
    EXPECT_EQ(ask(gauge, gauge == std::string("ki227") ? ki227_adf[0] : ki229_adf[0]), 0.0) << gauge << " at load";
  }
  const struct {
    double power;
    bool follows;
  } rows[] = {{1, true}, {1.5, true}, {1.9, true}, {0, false}, {2, false}, {0.9, false}, {-1, false}, {-0.5, false}};
  for (const char* gauge : {"ki227", "ki229"}) {
    for (const auto& r : rows) {
      SCOPED_TRACE(std::string(gauge) + " pass, power " + std::to_string(r.power));
      // A powered pass first, so that a parked needle shows as a change.
      host.set_number(adf_var, 77.0);
      pass(gauge, 1, 0);
      host.set_number(adf_var, 123.25);
      pass(gauge, r.power, 0);
      const double expected = r.follows ? 123.25 : 0.0;
      for (int i : ki227_adf) EXPECT_EQ(bits_of(ask("ki227", i)), bits_of(expected)) << "ki227 element " << i;
      for (int i : ki229_adf) EXPECT_EQ(bits_of(ask("ki229", i)), bits_of(expected)) << "ki229 element " << i;
    }
  }
}

TEST_F(Adf, Variable39PassesBitForBit) {
  const uint64_t rows[] = {
      bits_of(-45.5),
      bits_of(725.25),
      bits_of(1e300),
      bits_of(-0.0),
      bits_of(std::numeric_limits<double>::denorm_min()),
      bits_of(-std::numeric_limits<double>::infinity()),
      bits_of(0.1),
      0x7FF8000000000123ull,  // a quiet NaN with a payload
  };
  for (const uint64_t bits : rows) {
    // Each gauge's pass writes the value both gauges' needles show.
    for (const char* gauge : {"ki227", "ki229"}) {
      SCOPED_TRACE(std::string(gauge) + " pass, bits " + std::to_string(bits));
      host.set_raw(adf_var, bits);
      pass(gauge, 1, 1);
      for (int i : ki227_adf) EXPECT_EQ(bits_of(ask("ki227", i)), bits) << "ki227 element " << i;
      for (int i : ki229_adf) EXPECT_EQ(bits_of(ask("ki229", i)), bits) << "ki229 element " << i;
      host.set_raw(adf_var, bits_of(5.0));
      pass(gauge == std::string("ki227") ? "ki229" : "ki227", 0, 1);
      EXPECT_EQ(bits_of(ask("ki227", ki227_adf[1])), bits_of(0.0)) << "the other gauge's unpowered pass parks it";
    }
  }
}

// ----- set switching, both gauges -----

TEST_F(Adf, SetSwitchingByLightingWhateverThePower) {
  enum Sets { at_load, day, luminous };
  const struct {
    const char* gauge;
    std::vector<int> at_load, day, luminous;
  } gauges[] = {
      // The KI 227's readouts (5, 9) stay hidden, its knob (1) always shows.
      {"ki227", {0, 1, 2, 3, 6, 7}, {0, 1, 6, 7, 8}, {0, 1, 2, 3, 4}},
      {"ki229", {0, 1, 2, 3, 4, 5, 6, 7, 8}, {0, 5, 6, 7, 8}, {0, 1, 2, 3, 4}},
  };
  const struct {
    std::vector<double> lights;  // lighting value of each pass, in order
    Sets shown;
  } rows[] = {
      {{0}, day},          {{1}, luminous},      {{2}, at_load},      {{-1}, at_load},   {{0.9}, day},
      {{1.7}, luminous},   {{1.9}, luminous},    {{-0.5}, day},       {{1, 2}, luminous}, {{0, 2}, day},
      {{0, -1}, day},      {{1, 0}, day},        {{0, 1}, luminous},  {{1, 0.9}, day},   {{0, 1, 7, 2}, luminous},
      {{1, 1}, luminous},  {{0, 0}, day},
  };
  const std::vector<uint32_t> load[] = {all_flags("ki227"), all_flags("ki229")};
  for (const auto& r : rows) {
    for (double power : {0.0, 1.0, 2.0}) {
      // Each case starts from the hidden bits of a fresh load, set back (a
      // pass changes no other bit of the flags, as checked below): a pass
      // keeps no memory of earlier ones beyond the hidden bits.
      for (int g = 0; g < 2; ++g) {
        const auto chain = host.chain(gauges[g].gauge);
        for (size_t i = 0; i < chain.size(); ++i) host.record_writer().hidden(chain[i], load[g][i] & hidden_bit);
      }
      for (int g = 0; g < 2; ++g) {
        const auto& gauge = gauges[g];
        std::string trace = std::string(gauge.gauge) + ", power " + std::to_string(power) + ", lighting";
        for (double l : r.lights) trace += " " + std::to_string(l);
        SCOPED_TRACE(trace);
        ASSERT_EQ(visible(gauge.gauge), gauge.at_load);
        const auto other_before = all_flags(gauges[1 - g].gauge);
        for (double l : r.lights) pass(gauge.gauge, power, l);
        const std::vector<int>& expected =
            r.shown == at_load ? gauge.at_load : r.shown == day ? gauge.day : gauge.luminous;
        EXPECT_EQ(visible(gauge.gauge), expected);
        // Only the hidden bit ever changes.
        const auto now = all_flags(gauge.gauge);
        for (size_t i = 0; i < now.size(); ++i) {
          EXPECT_EQ(now[i] & ~hidden_bit, load[g][i] & ~hidden_bit) << "element " << i;
        }
        EXPECT_EQ(all_flags(gauges[1 - g].gauge), other_before) << "the other gauge's chain is its own";
      }
    }
  }
}

TEST_F(Adf, GaugeCallbacksIgnoreOtherServiceCodes) {
  host.set_number(adf_var, 42.0);
  host.set_number(radial_var, 90 * 182);
  host.set_number(heading_var, 0);
  host.set_number(power_var, 1);
  host.set_number(lights_var, 0);
  for (const char* gauge : {"ki227", "ki229"}) {
    SCOPED_TRACE(gauge);
    const auto before = all_flags(gauge);
    host.clear_calls();
    for (uint32_t code : {0u, 1u, 5u, 7u, 0xFFFFFFFFu}) EXPECT_NO_THROW(callback(gauge, code, 6)) << code;
    EXPECT_TRUE(host.calls().empty()) << "no service called";
    EXPECT_EQ(all_flags(gauge), before);
    EXPECT_EQ(ask("ki227", ki227_adf[0]), 0.0);
    EXPECT_EQ(ask("ki229", ki229_bearing[0]), 0.0);
  }
  // Code 6 with any extra word does the pass.
  EXPECT_NO_THROW(callback("ki229", 6, 0xDEADBEEF));
  EXPECT_EQ(ask("ki229", ki229_bearing[1]), 270.0);
  EXPECT_EQ(ask("ki229", ki229_adf[1]), 42.0);
  EXPECT_EQ(visible("ki229"), (std::vector<int>{0, 5, 6, 7, 8}));
}

// ----- KI 227 knob, card and readout -----

TEST_F(Ki227, PassRefreshesItsVariablesInOrder) {
  host.clear_calls();
  pass("ki227", 1, 1);
  EXPECT_EQ(refreshed(), (std::vector<uint32_t>{power_var, lights_var, adf_var}));
}

TEST_F(Ki227, KnobStepsAndWrapsTheCardSetting) {
  struct Step {
    Point at;
    int held;
  };
  const Point down_far{35, 243}, up_far{59, 243};
  const struct {
    const char* what;
    std::vector<Step> steps;
    int times;  // how often the steps are repeated
    double card;
  } rows[] = {
      {"one up", {{up, 0}}, 1, 1},
      {"one down from 0 wraps to 359", {{down, 0}}, 1, 359},
      {"359 up wraps to 0", {{down, 0}, {up, 0}}, 1, 0},
      {"far corners of both halves", {{up_far, 0}, {up_far, 0}, {down_far, 0}}, 1, 1},
      {"360 increments return to the start", {{up, 0}}, 360, 0},
      {"360 decrements return to the start", {{down, 0}}, 360, 0},
      {"361 increments", {{up, 0}}, 361, 1},
      {"held up: 2 steps", {{up, repeat_delay}}, 1, 2},
      {"held down: 10 steps", {{down, repeat_delay + 8 * repeat_every}}, 1, 350},
      {"held through the wrap", {{up, repeat_delay}, {down, repeat_delay + 3 * repeat_every}}, 1, 357},
      {"the readout area leaves the card alone", {{readout, 0}, {readout, repeat_delay}}, 1, 0},
  };
  host.start("ki227");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    reset();
    for (int t = 0; t < r.times; ++t)
      for (const Step& s : r.steps) click(s.at, s.held);
    // The knob and both cards show the one setting.
    EXPECT_EQ(ask("ki227", ki227_knob), r.card);
    for (int i : ki227_cards) EXPECT_EQ(ask("ki227", i), r.card) << "card " << i;
    EXPECT_TRUE(host.key_events().empty()) << "the setting is never sent to the simulator";
  }
  // The knob's pivot column lies in neither half.
  EXPECT_FALSE(host.click("ki227", 36, 222));
}

TEST_F(Ki227, MouseFunctionsStepOncePerCallAndReturnZero) {
  const auto areas = host.click_areas("ki227");
  ASSERT_EQ(areas.size(), 3u);
  const uint32_t point = 0;  // both arguments are ignored
  for (uint32_t flags : {0x20000000u, 0x00200000u, 0u, 0xFFFFFFFFu}) {
    const double before = card();
    host.clear_calls();
    EXPECT_EQ(host.call(areas[1].function, {point, flags}).eax, 0u);
    EXPECT_EQ(card(), before == 359 ? 0 : before + 1);
    EXPECT_EQ(host.call(areas[0].function, {point, flags}).eax, 0u);
    EXPECT_EQ(host.call(areas[0].function, {point, flags}).eax, 0u);
    EXPECT_EQ(card(), before == 0 ? 359 : before - 1);
    EXPECT_EQ(host.call(areas[2].function, {point, flags}).eax, 0u);
    EXPECT_TRUE(host.calls().empty()) << "no service called";
  }
  EXPECT_TRUE(host.key_events().empty());
}

TEST_F(Ki227, CardSettingIsOneForTheModule) {
  // Every card, the knob and every later pass of either gauge see the one
  // setting; power and lighting play no part, and only a fresh load resets it.
  host.start("ki227");
  host.start("ki229");
  click(up, repeat_delay + 43 * repeat_every);  // the press and 44 repeats
  const double expected = 45;
  for (auto [power, lights] : {std::pair{0.0, 0.0}, {1.0, 1.0}, {2.0, 2.0}}) {
    pass("ki227", power, lights);
    pass("ki229", power, lights);
    EXPECT_EQ(ask("ki227", ki227_knob), expected);
    for (int i : ki227_cards) EXPECT_EQ(ask("ki227", i), expected) << "card " << i;
  }
  click(down, 0);
  pass("ki227", 0, 0);
  for (int i : {ki227_knob, ki227_cards[0], ki227_cards[1]}) EXPECT_EQ(ask("ki227", i), 44.0) << "element " << i;
  fresh();
  for (int i : {ki227_knob, ki227_cards[0], ki227_cards[1]}) EXPECT_EQ(ask("ki227", i), 0.0) << "after a reload";
}

TEST_F(Ki227, ReadoutText) {
  const std::string blank = "   ";
  const struct {
    int card;
    int toggles;  // clicks on the readout area
    double power;
    std::string text;
  } rows[] = {
      {0, 1, 1, "  0"},   {90, 1, 1, " 90"}, {359, 1, 1, "359"}, {7, 1, 1.9, "  7"}, {90, 0, 1, blank},
      {90, 2, 1, blank},  {90, 3, 1, " 90"}, {90, 1, 0, blank},  {90, 1, 2, blank},  {90, 1, 0.9, blank},
      {90, 1, -1, blank}, {0, 0, 0, blank},
  };
  host.start("ki227");  // gives the strings their text buffers
  for (const auto& r : rows) {
    SCOPED_TRACE("card " + std::to_string(r.card) + ", " + std::to_string(r.toggles) + " toggles, power " +
                 std::to_string(r.power));
    reset();
    set_card(r.card);
    for (int t = 0; t < r.toggles; ++t) click(readout);
    pass("ki227", r.power, 0);
    for (int i : ki227_readouts) EXPECT_EQ(text(i), r.text) << "readout " << i;
    // Once more through the host's guarded buffer, which throws on an overrun.
    for (int i : ki227_readouts) EXPECT_EQ(host.element_text("ki227", element("ki227", i)), r.text) << "readout " << i;
  }
}

TEST_F(Ki227, ReadoutFollowsPowerFromEitherGauge) {
  host.start("ki227");
  set_card(90);
  click(readout, repeat_delay);  // a held click toggles once: the area does not repeat
  const struct {
    const char* gauge;
    double power;
    const char* text;
  } steps[] = {
      {"ki227", 1, " 90"}, {"ki227", 0, "   "}, {"ki227", 1, " 90"},
      {"ki229", 0, "   "}, {"ki229", 1, " 90"}, {"ki229", 2, "   "},
  };
  for (const auto& s : steps) {
    pass(s.gauge, s.power, 1);
    for (int i : ki227_readouts) EXPECT_EQ(text(i), s.text) << s.gauge << " pass with power " << s.power;
  }
  click(readout);
  for (int i : ki227_readouts) EXPECT_EQ(text(i), "   ") << "switched off, no pass needed";
  pass("ki227", 1, 1);
  EXPECT_EQ(visible("ki227"), (std::vector<int>{0, 1, 2, 3, 4})) << "the readouts are never shown by a pass";
}

TEST_F(Ki227, ReadoutReturnValueTestsSourceVariableOne) {
  host.start("ki227");
  pass("ki227", 1, 1);
  const struct {
    double value;
    double result;
  } rows[] = {
      {0.0, 1.0}, {1.0, 0.0}, {-1.0, 0.0}, {std::numeric_limits<double>::denorm_min(), 0.0}, {360.0, 0.0},
      {std::numeric_limits<double>::quiet_NaN(), 0.0},
  };
  for (int index : ki227_readouts) {
    const uint32_t e = element("ki227", index);
    for (const auto& r : rows) {
      test::set_var_number(host, e + rec::string::sources[0], r.value);
      EXPECT_EQ(ask("ki227", index, string_callback_at), r.result) << "readout " << index << ", value " << r.value;
      EXPECT_EQ(bits_of(host.read_f64(e + string_value_at)), bits_of(r.value)) << "only read";
    }
  }
}

}  // namespace
