// The two course deviation indicators at work, driven through the stand-in
// host: which elements each update pass shows, the course sync with the
// simulator's OBS, the knob, the readout and the labels, and how the two
// gauges of the module keep apart.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/module_records.h"

namespace {

namespace rec = host::records;

constexpr uint32_t hidden_bit = rec::image_flag::hidden;
constexpr uint32_t power_var = 773;
constexpr uint32_t lights_var = 619;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Element offsets the host and the module agree on.
constexpr uint32_t at_flags = rec::element::image_flags;
constexpr uint32_t at_needle_callback = rec::needle::callback;
constexpr uint32_t at_text_buffer = rec::string::text_buffer;
constexpr uint32_t at_max_chars = rec::string::max_chars;
constexpr uint32_t at_string_callback = rec::string::callback;
constexpr uint32_t at_gauge_callback = rec::gauge_header::gauge_callback;

using Indexes = std::set<int>;

// Chain indexes of the elements a pass may show from one set, besides the
// set's always-on face.
struct Warnings {
  int nav, gs, to, from;  // gs is -1 on a gauge without glideslope
};

// Everything that differs between the two gauges, as the host sees them.
struct Gauge {
  const char* name;
  size_t elements;
  Indexes loaded;    // visible before any powered pass
  Indexes luminous;  // visible after a powered luminous pass, warnings aside
  Indexes day;       // visible after a powered day pass, warnings aside
  Warnings luminous_warnings, day_warnings;
  int day_card, day_readout, day_fr_label, day_to_label;
  uint32_t obs_var, nav_var, gs_var, to_from_var;  // gs_var 0: none
  uint32_t course_event, other_event;
};

const Gauge ki204 = {
    "ki204",
    26,
    {0, 1, 3, 4, 5, 14},
    {0, 1, 2, 3, 4, 5, 6, 9, 12, 13},
    {0, 1, 4, 5, 14, 15, 18, 21, 24, 25},
    {10, 11, 8, 7},
    {22, 23, 20, 19},
    14, 15, 16, 17,
    45, 49, 44, 43,
    65716, 65717,
};

const Gauge ki203 = {
    "ki203",
    22,
    {0, 1, 3, 4, 5, 12},
    {0, 1, 2, 3, 4, 5, 6, 9, 11},
    {0, 1, 4, 5, 12, 13, 16, 19, 21},
    {10, -1, 8, 7},
    {20, -1, 18, 17},
    12, 13, 14, 15,
    54, 58, 0, 52,
    65717, 65716,
};

// Same indexes on both gauges.
constexpr int knob_index = 1, luminous_card = 2, luminous_readout = 3, luminous_fr_label = 4, luminous_to_label = 5;

// Points inside the click areas: knob left half, right half, readout switch.
constexpr int down_x = 20, down_y = 220, up_x = 48, up_y = 220, toggle_x = 85, toggle_y = 165;

uint64_t bits_of(double value) {
  uint64_t bits;
  __builtin_memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Drives one gauge of a freshly loaded module: loaded and started, so that
// the string elements have their text buffers.
class Driver {
 public:
  Driver(host::ModuleHost& host, const Gauge& gauge) : host_(host), g_(gauge) {}

  void start() { host_.start(g_.name); }
  uint32_t element(int index) const { return host_.chain(g_.name).at(size_t(index)); }

  // One update pass with the given power and lighting.
  void pass(double power, double lights) {
    host_.set_number(power_var, power);
    host_.set_number(lights_var, lights);
    host_.frame(g_.name);
  }

  Indexes visible() const {
    Indexes shown;
    const auto chain = host_.chain(g_.name);
    for (size_t i = 0; i < chain.size(); ++i)
      if (!(host_.read_u32(chain[i] + at_flags) & hidden_bit)) shown.insert(int(i));
    return shown;
  }
  std::vector<uint32_t> flags() const {
    std::vector<uint32_t> all;
    for (uint32_t e : host_.chain(g_.name)) all.push_back(host_.read_u32(e + at_flags));
    return all;
  }

  double needle(int index) {
    const uint32_t e = element(index);
    return host_.call_double(host_.read_u32(e + at_needle_callback), {e});
  }
  // The course as both compass cards show it; they must agree.
  double course() {
    const double luminous = needle(luminous_card);
    EXPECT_EQ(needle(g_.day_card), luminous) << "the two cards disagree";
    return luminous;
  }
  double knob() { return needle(knob_index); }

  // Calls a string element's callback; returns its text and, in `result`,
  // the callback's return value. The text must end exactly at the element's
  // maximum number of characters.
  std::string text(int index, double* result = nullptr) {
    const uint32_t e = element(index);
    const double r = host_.call_double(host_.read_u32(e + at_string_callback), {e});
    if (result) *result = r;
    const uint32_t buffer = host_.read_u32(e + at_text_buffer);
    EXPECT_NE(buffer, 0u) << "the host gives every string element a buffer at install";
    const uint32_t max_chars = host_.read_u32(e + at_max_chars);
    const std::string text = host_.read_string(buffer, max_chars + 8);
    EXPECT_EQ(text.size(), max_chars) << "element " << index << " wrote \"" << text << "\"";
    return text;
  }
  std::string readout() {
    const std::string luminous = text(luminous_readout);
    EXPECT_EQ(text(g_.day_readout), luminous) << "both readouts show the same text";
    return luminous;
  }

  bool click_down(int held = 0) { return host_.click(g_.name, down_x, down_y, held); }
  bool click_up(int held = 0) { return host_.click(g_.name, up_x, up_y, held); }
  bool toggle(int held = 0) { return host_.click(g_.name, toggle_x, toggle_y, held); }

 private:
  host::ModuleHost& host_;
  const Gauge& g_;
};

class CourseDeviationBehaviour : public test::LoadedModule, public ::testing::WithParamInterface<const Gauge*> {
 protected:
  // The module's own rules, with the OBS variable where each test puts it:
  // the simulator's side, which would take a knob's course into it, is off.
  CourseDeviationBehaviour() : LoadedModule("navrecv"), g(*GetParam()), gauge(host, g) {
    host.simulator().set_side(false);
  }
  void SetUp() override {
    LoadedModule::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(host.chain(g.name).size(), g.elements);
    gauge.start();
  }
  // A fresh module, started.
  void reload() {
    ASSERT_NO_THROW(host.reload());
    gauge.start();
  }
  // The warnings of `set` visible per the four flags.
  static Indexes warnings(const Warnings& set, bool nav, bool gs, bool to, bool from) {
    Indexes shown;
    if (nav) shown.insert(set.nav);
    if (gs && set.gs >= 0) shown.insert(set.gs);
    if (to) shown.insert(set.to);
    if (from) shown.insert(set.from);
    return shown;
  }
  static Indexes join(Indexes a, const Indexes& b) {
    a.insert(b.begin(), b.end());
    return a;
  }
  void set_warnings_on() {
    host.set_number(g.nav_var, 1);
    if (g.gs_var) host.set_number(g.gs_var, 1);
    host.set_integer(g.to_from_var, 1);
  }

  const Gauge& g;
  Driver gauge;
};

// ---------------------------------------------------------------------------
// Visibility

// Passes with every warning on: power decides whether the face changes at
// all, lighting which set it shows. Both are truncated, and only exactly 1
// counts. The unpowered rows come first, so that no powered pass has run
// before them and the face must stay as loaded; every powered pass sets the
// whole face, whatever ran before.
TEST_P(CourseDeviationBehaviour, PassesPickTheFaceFromPowerAndLighting) {
  enum Face { loaded, luminous, day };
  const struct {
    double power, lights;
    Face face;
  } rows[] = {
      {0.9, 1, loaded}, {0.5, 1, loaded},   {2, 1, loaded},       {-0.5, 1, loaded}, {0, 0, loaded},
      {nan, 1, loaded}, {-1, 1, loaded},    {1, 1, luminous},     {1, 0, day},       {1.5, 1, luminous},
      {1, 0.99, day},   {1.9, 1.7, luminous}, {1, 2, day},        {1, -1, day},      {1.5, 0, day},
      {1, 1, luminous},
  };
  const auto at_load = gauge.flags();
  EXPECT_EQ(gauge.visible(), g.loaded) << "before any pass";
  set_warnings_on();
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "773 = " << row.power << ", 619 = " << row.lights);
    gauge.pass(row.power, row.lights);
    switch (row.face) {
      case loaded: EXPECT_EQ(gauge.visible(), g.loaded); break;
      case luminous: EXPECT_EQ(gauge.visible(), join(g.luminous, warnings(g.luminous_warnings, 1, 1, 1, 0))); break;
      case day: EXPECT_EQ(gauge.visible(), join(g.day, warnings(g.day_warnings, 1, 1, 1, 0))); break;
    }
    // Passes touch nothing but the hidden bit.
    const auto now = gauge.flags();
    for (size_t i = 0; i < now.size(); ++i) EXPECT_EQ(now[i] & ~hidden_bit, at_load[i] & ~hidden_bit) << i;
  }
}

// A run of passes: the set follows lighting pass by pass while powered;
// losing power hides only the warnings and triangles, whatever the lighting.
TEST_P(CourseDeviationBehaviour, LosingPowerKeepsTheLastFaceWithoutWarnings) {
  enum Face { luminous_warned, luminous_only, day_warned, day_only };
  const struct {
    double power, lights;
    Face face;
  } steps[] = {
      {1, 1, luminous_warned}, {0.9, 0, luminous_only}, {1, 0, day_warned},       {-0.5, 1, day_only},
      {2, 1, day_only},        {1.5, 1.7, luminous_warned}, {0.5, 0, luminous_only}, {1, 2, day_warned},
      {1, 1, luminous_warned}, {0, 1, luminous_only},
  };
  set_warnings_on();
  host.set_integer(g.to_from_var, 2);  // FROM
  const Indexes lum_warnings = warnings(g.luminous_warnings, 1, 1, 0, 1);
  const Indexes day_warnings = warnings(g.day_warnings, 1, 1, 0, 1);
  int n = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << "pass " << ++n << ": 773 = " << step.power << ", 619 = " << step.lights);
    gauge.pass(step.power, step.lights);
    switch (step.face) {
      case luminous_warned: EXPECT_EQ(gauge.visible(), join(g.luminous, lum_warnings)); break;
      case luminous_only: EXPECT_EQ(gauge.visible(), g.luminous); break;
      case day_warned: EXPECT_EQ(gauge.visible(), join(g.day, day_warnings)); break;
      case day_only: EXPECT_EQ(gauge.visible(), g.day); break;
    }
  }
}

// NAV flag on any non-zero truncated value, GS flag only on exactly 1, the
// TO/FROM state read as the integer in the value's first four bytes. Each row
// in both sets; the KI 203 has no GS flag and ignores variable 44.
TEST_P(CourseDeviationBehaviour, WarningsAndTrianglesFollowTheirVariables) {
  const struct {
    double nav, gs;
    uint64_t to_from;  // the variable's eight bytes
    bool nav_shown, gs_shown, to_shown, from_shown;
  } rows[] = {
      {0, 0, 0, false, false, false, false},
      {1, 1, 1, true, true, true, false},
      {-1, 2, 2, true, false, false, true},
      {0.9, 1.9, 3, false, true, false, false},
      {2.5, 0.99, 0xFFFFFFFFu, true, false, false, false},         // -1
      {-0.9, -1, 0xDEADBEEF00000002u, false, false, false, true},  // FROM, garbage above
      {1e12, 1, 0x0000000700000001u, true, true, true, false},     // TO, garbage above
      {0, 0, bits_of(1.0), false, false, false, false},            // a double 1.0 is not TO
      {0, 0, bits_of(2.0), false, false, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "nav " << row.nav << ", gs " << row.gs << ", to/from 0x" << std::hex
                                    << row.to_from);
    host.set_number(g.nav_var, row.nav);
    host.set_number(44, row.gs);
    host.set_raw(g.to_from_var, row.to_from);
    gauge.pass(1, 1);
    EXPECT_EQ(gauge.visible(), join(g.luminous, warnings(g.luminous_warnings, row.nav_shown, row.gs_shown,
                                                         row.to_shown, row.from_shown)));
    gauge.pass(1, 0);
    EXPECT_EQ(gauge.visible(),
              join(g.day, warnings(g.day_warnings, row.nav_shown, row.gs_shown, row.to_shown, row.from_shown)));
  }
}

// Which variables a pass reads, in order: the warnings only when powered.
TEST_P(CourseDeviationBehaviour, PassReadsItsVariablesInOrder) {
  const uint32_t header = host.gauge_header(g.name);
  const uint32_t callback = host.read_u32(header + at_gauge_callback);
  auto refreshed = [&](double power) {
    host.set_number(power_var, power);
    host.clear_calls();
    EXPECT_NO_THROW(host.call(callback, {header, 6, 0}));
    std::vector<uint32_t> ids;
    for (const auto& c : host.calls()) {
      EXPECT_EQ(c.offset, host::service::refresh_module_var) << "a pass only refreshes variables";
      if (c.offset == host::service::refresh_module_var)
        ids.push_back(host.read_u32(c.args.at(0) + rec::module_var::id));
    }
    return ids;
  };
  std::vector<uint32_t> powered = {power_var, lights_var, g.obs_var};
  if (g.gs_var) powered.push_back(g.gs_var);
  powered.push_back(g.nav_var);
  powered.push_back(g.to_from_var);
  EXPECT_EQ(refreshed(1), powered);
  EXPECT_EQ(refreshed(0), (std::vector<uint32_t>{power_var, lights_var, g.obs_var}));
}

// Only service code 6 is an update pass; every other code changes nothing
// and calls nothing. The extra value is ignored.
TEST_P(CourseDeviationBehaviour, GaugeCallbackIgnoresOtherServiceCodes) {
  const uint32_t header = host.gauge_header(g.name);
  const uint32_t callback = host.read_u32(header + at_gauge_callback);
  host.set_number(g.obs_var, 10);
  set_warnings_on();
  gauge.pass(1, 1);
  gauge.toggle();
  const auto flags = gauge.flags();
  ASSERT_EQ(gauge.readout(), " 10");

  // Everything a pass would act on now says otherwise.
  host.set_number(g.obs_var, 20);
  host.set_number(power_var, 0);
  host.set_number(lights_var, 0);
  host.set_number(g.nav_var, 0);
  host.set_integer(g.to_from_var, 2);
  for (uint32_t code : {0u, 1u, 2u, 5u, 7u, 0x106u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(testing::Message() << "service code " << code);
    host.clear_calls();
    EXPECT_NO_THROW(host.call(callback, {header, code, 0}));
    EXPECT_TRUE(host.calls().empty());
    EXPECT_EQ(gauge.flags(), flags);
    EXPECT_EQ(gauge.course(), 10);
    EXPECT_EQ(gauge.readout(), " 10") << "power_state untouched";
  }
  EXPECT_NO_THROW(host.call(callback, {header, 6, 0xDEADBEEF}));
  EXPECT_EQ(gauge.course(), 20);
  EXPECT_EQ(gauge.readout(), "   ");
  EXPECT_EQ(gauge.visible(), g.luminous);
}

// ---------------------------------------------------------------------------
// Course sync and knob

// A script of passes and knob clicks against the simulator's OBS. 'P' is a
// powered pass, 'U' an unpowered one, '+' and '-' a click on the knob's right
// and left half; the OBS variable is set before each step. After each step
// the cards show `course` and the knob `knob`; each click sends exactly one
// key event, the gauge's own, carrying the course after the step.
TEST_P(CourseDeviationBehaviour, CourseSyncAndKnobSteps) {
  const struct {
    char op;
    double obs;
    double course, knob;
  } steps[] = {
      {'U', 77, 77, 0},     // the first pass takes the OBS even unpowered
      {'P', 123, 123, 0},
      {'+', 200, 124, 1},   // knob step and a new OBS in the same frame:
      {'P', 200, 124, 1},   //   this pass keeps the stepped course,
      {'P', 200, 200, 1},   //   the next takes the OBS
      {'-', 200, 199, 0},
      {'-', 50, 198, 359},  // two steps, and the knob wraps below 0 on its own
      {'P', 50, 198, 359},  // two steps skip one pass only
      {'P', 50, 50, 359},
      {'+', 50, 51, 0},     // knob wraps above 359
      {'P', 51, 51, 0},
      {'P', 360, 360, 0},   // 360 from the simulator
      {'+', 360, 0, 1},     //   steps up to 0
      {'P', 360, 0, 1},
      {'P', 360, 360, 1},
      {'-', 360, 359, 0},   //   and down to 359
      {'P', 0, 359, 0},
      {'P', 0, 0, 0},
      {'-', 0, 359, 359},   // 0 down
      {'U', 359, 359, 359},
      {'+', 359, 0, 0},     // 359 up, unpowered: steps do not need power
      {'U', -5, 0, 0},
      {'P', -5, 4294967291.0, 0},  // a negative OBS is kept as is; the cards show it unsigned
      {'+', -5, 0, 1},
      {'P', 4e9, 0, 1},
      {'P', 4e9, 2147483647, 1},   // saturates
      {'P', 123.9, 123, 1},        // truncates
      {'P', -0.9, 0, 1},
  };
  EXPECT_EQ(gauge.course(), 0);
  EXPECT_EQ(gauge.knob(), 0);
  int n = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << "step " << ++n << " '" << step.op << "', OBS " << step.obs);
    host.set_number(g.obs_var, step.obs);
    const size_t events = host.key_events().size();
    switch (step.op) {
      case 'P': gauge.pass(1, 1); break;
      case 'U': gauge.pass(0, 1); break;
      case '+': ASSERT_TRUE(gauge.click_up()); break;
      case '-': ASSERT_TRUE(gauge.click_down()); break;
    }
    EXPECT_EQ(gauge.course(), step.course);
    EXPECT_EQ(gauge.knob(), step.knob);
    if (step.op == '+' || step.op == '-') {
      ASSERT_EQ(host.key_events().size(), events + 1);
      EXPECT_EQ(host.key_events().back(), (host::KeyEvent{g.course_event, uint32_t(step.course)}));
    } else {
      EXPECT_EQ(host.key_events().size(), events) << "passes send no key event";
    }
  }
}

// With the simulator's side on, as every command plays it, a knob's key
// event sets the gauge's OBS variable, so the stepped course stays over the
// passes that follow instead of springing back; held steps run on from it.
TEST_P(CourseDeviationBehaviour, TheSimulatorTakesTheKnobsCourse) {
  host.simulator().set_side(true);
  host.set_number(g.obs_var, 10);
  gauge.pass(1, 0);
  ASSERT_TRUE(gauge.click_up());
  for (int pass = 0; pass < 3; ++pass) gauge.pass(1, 0);
  EXPECT_EQ(gauge.course(), 11);
  EXPECT_EQ(host.variables().number(g.obs_var), 11);
  ASSERT_TRUE(gauge.click_down(host::click_repeat_delay_frames + 3 * host::click_repeat_interval_frames));  // 5 steps
  gauge.pass(1, 0);
  EXPECT_EQ(host.variables().number(g.obs_var), 6);
  EXPECT_EQ(gauge.course(), 6);
  // The other OBS variable is left alone.
  EXPECT_EQ(host.variables().raw(g.obs_var == 45 ? 54 : 45), 0u);
}

// Clicks land by the mouse rectangles: knob left half 13,200 23x44, right
// half 37,200 23x44, readout switch 68,150 38x30. The knob's pivot column
// (x = 36) belongs to neither half.
TEST_P(CourseDeviationBehaviour, ClickAreas) {
  enum Effect { none, down, up, toggle };
  const struct {
    int x, y;
    Effect effect;
  } rows[] = {
      {13, 200, down},  {35, 243, down},  {37, 200, up},    {59, 243, up},     {68, 150, toggle},
      {105, 179, toggle}, {36, 222, none}, {12, 220, none}, {60, 220, none},   {35, 244, none},
      {20, 199, none},  {67, 160, none},  {106, 160, none}, {80, 180, none},   {80, 149, none},
  };
  host.set_number(g.obs_var, 100);
  gauge.pass(1, 1);
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "click at " << row.x << "," << row.y);
    const double course = gauge.course();
    const std::string readout = gauge.readout();
    const size_t events = host.key_events().size();
    EXPECT_EQ(host.click(g.name, row.x, row.y), row.effect != none);
    const double expected = row.effect == down ? std::fmod(course + 359, 360)
                            : row.effect == up ? std::fmod(course + 1, 360)
                                               : course;
    EXPECT_EQ(gauge.course(), expected);
    EXPECT_EQ(host.key_events().size(), events + (row.effect == down || row.effect == up ? 1 : 0));
    EXPECT_EQ(gauge.readout() != readout, row.effect == toggle);
  }
}

// Holding a knob half repeats the step, each with its own key event; with
// the simulator's side taking each course, as every command plays it, the
// steps run on from each other and the course stays. The readout switch
// does not repeat.
TEST_P(CourseDeviationBehaviour, HeldClicksRepeatOnTheKnobOnly) {
  host.simulator().set_side(true);
  // The press, the first repeat and eight more.
  const int ten_steps = host::click_repeat_delay_frames + 8 * host::click_repeat_interval_frames;
  const struct {
    int x, y;
    std::vector<uint32_t> courses;  // the key events' values, in order
    double knob;                    // after the ten steps
  } rows[] = {
      {up_x, up_y, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 10},
      {down_x, down_y, {4, 3, 2, 1, 0, 359, 358, 357, 356, 355}, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "held at " << row.x << "," << row.y);
    host.set_number(g.obs_var, 5);
    gauge.pass(1, 1);
    const size_t before = host.key_events().size();
    ASSERT_TRUE(host.click(g.name, row.x, row.y, ten_steps));
    std::vector<host::KeyEvent> expected;
    for (uint32_t course : row.courses) expected.push_back({g.course_event, course});
    EXPECT_EQ(std::vector(host.key_events().begin() + long(before), host.key_events().end()), expected);
    EXPECT_EQ(gauge.course(), row.courses.back());
    EXPECT_EQ(gauge.knob(), row.knob);
    for (int pass = 0; pass < 2; ++pass) gauge.pass(1, 1);
    EXPECT_EQ(gauge.course(), row.courses.back()) << "the passes after the last step keep it";
  }

  // Ten calls would leave the readout off again.
  host.set_number(g.obs_var, 5);
  gauge.pass(1, 1);
  const size_t before = host.key_events().size();
  ASSERT_TRUE(gauge.toggle(ten_steps));
  EXPECT_EQ(gauge.readout(), "  5");
  EXPECT_EQ(host.key_events().size(), before);
}

// ---------------------------------------------------------------------------
// Readout and labels

// The readout shows "%3d" of the course while switched on and powered, else
// three spaces; a course that would need more than three characters shows
// "---". Always exactly three characters in the buffer, never past it.
TEST_P(CourseDeviationBehaviour, ReadoutText) {
  const struct {
    double obs;
    bool on;
    double power;
    const char* text;
  } rows[] = {
      {5, false, 1, "   "},  {5, true, 1, "  5"},     {45, true, 1, " 45"},    {359, true, 1, "359"},
      {0, true, 1, "  0"},   {5, true, 0, "   "},     {5, true, 1.9, "  5"},   {5, true, 2, "   "},
      {5, true, 0.9, "   "}, {360, true, 1, "360"},   {999, true, 1, "999"},   {-99, true, 1, "-99"},
      {-5, true, 1, " -5"},  {1000, true, 1, "---"},  {123456, true, 1, "---"}, {-100, true, 1, "---"},
      {4e9, true, 1, "---"}, {-4e9, true, 1, "---"},  {1000, true, 0, "   "},  {1000, false, 1, "   "},
  };
  bool on = false, lights = false;
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "course " << row.obs << ", switch " << row.on << ", 773 = " << row.power);
    host.set_number(g.obs_var, row.obs);
    lights = !lights;  // alternate the sets so that both readouts get drawn
    gauge.pass(1, lights ? 1 : 0);
    if (row.on != on) ASSERT_TRUE(gauge.toggle());
    on = row.on;
    gauge.pass(row.power, lights ? 1 : 0);
    EXPECT_EQ(gauge.readout(), row.text);
    ASSERT_FALSE(host.render(g.name).empty());
  }
}

// The switch flips with or without power; power gates only the text.
TEST_P(CourseDeviationBehaviour, ReadoutFollowsSwitchAndPower) {
  const struct {
    char op;  // 'P' powered pass, 'U' unpowered pass, 'T' toggle click
    const char* text;
  } steps[] = {
      {'U', "   "}, {'T', "   "}, {'P', "  5"}, {'U', "   "}, {'P', "  5"},
      {'T', "   "}, {'U', "   "}, {'T', "   "}, {'P', "  5"},
  };
  host.set_number(g.obs_var, 5);
  int n = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << "step " << ++n << " '" << step.op << "'");
    switch (step.op) {
      case 'P': gauge.pass(1, 0); break;
      case 'U': gauge.pass(0, 0); break;
      case 'T': ASSERT_TRUE(gauge.toggle()); break;
    }
    EXPECT_EQ(gauge.readout(), step.text);
  }
  EXPECT_TRUE(host.key_events().empty()) << "the switch sends nothing";
}

// The luminous label boxes (always visible) hold "TO"/"FR" after a powered
// day pass and two spaces otherwise; the day boxes (always hidden) the other
// way round. Power does not blank them.
TEST_P(CourseDeviationBehaviour, LabelTexts) {
  const struct {
    char op;  // '-' no pass yet, 'U' unpowered, 'D' powered day, 'L' powered luminous
    double lights;
    const char *lum_fr, *lum_to, *day_fr, *day_to;
  } steps[] = {
      {'-', 0, "  ", "  ", "  ", "  "},  {'U', 0, "  ", "  ", "  ", "  "}, {'D', 0, "FR", "TO", "  ", "  "},
      {'U', 1, "FR", "TO", "  ", "  "},  {'L', 1, "  ", "  ", "FR", "TO"}, {'U', 0, "  ", "  ", "FR", "TO"},
      {'D', 2, "FR", "TO", "  ", "  "},  {'L', 1.7, "  ", "  ", "FR", "TO"}, {'D', 0.99, "FR", "TO", "  ", "  "},
  };
  int n = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << "step " << ++n << " '" << step.op << "'");
    if (step.op != '-') gauge.pass(step.op == 'U' ? 0 : 1, step.lights);
    EXPECT_EQ(gauge.text(luminous_fr_label), step.lum_fr);
    EXPECT_EQ(gauge.text(luminous_to_label), step.lum_to);
    EXPECT_EQ(gauge.text(g.day_fr_label), step.day_fr);
    EXPECT_EQ(gauge.text(g.day_to_label), step.day_to);
    ASSERT_FALSE(host.render(g.name).empty());
    EXPECT_TRUE(gauge.visible().count(luminous_fr_label) && gauge.visible().count(luminous_to_label));
    EXPECT_FALSE(gauge.visible().count(g.day_fr_label) || gauge.visible().count(g.day_to_label));
  }
}

// Every string callback returns 1.0 exactly when its element's source
// variable 1 holds 0.0, and 0.0 for anything else, while still writing its
// text.
TEST_P(CourseDeviationBehaviour, StringCallbacksReportAZeroSource) {
  const struct {
    uint64_t value;
    double result;
  } rows[] = {
      {bits_of(0.0), 1.0},
      {bits_of(1.0), 0.0},
      {bits_of(-1.0), 0.0},
      {bits_of(nan), 0.0},
      {1, 0.0},                      // the smallest denormal: not zero as a double, zero as a float
      {0x0000000100000000u, 0.0},    // only the upper word set
  };
  host.set_number(g.obs_var, 7);
  gauge.pass(1, 0);
  gauge.toggle();
  const struct {
    int index;
    const char* text;
  } strings[] = {
      {luminous_readout, "  7"}, {g.day_readout, "  7"}, {luminous_fr_label, "FR"},
      {luminous_to_label, "TO"}, {g.day_fr_label, "  "}, {g.day_to_label, "  "},
  };
  for (const auto& s : strings) {
    const uint32_t e = gauge.element(s.index);
    for (const auto& row : rows) {
      SCOPED_TRACE(testing::Message() << "element " << s.index << ", source 0x" << std::hex << row.value);
      test::set_var_bytes(host, e + rec::string::sources[0], row.value);
      double result = -1;
      EXPECT_EQ(gauge.text(s.index, &result), s.text);
      EXPECT_EQ(result, row.result);
    }
  }
}

void PrintTo(const Gauge* gauge, std::ostream* os) { *os << gauge->name; }
std::string gauge_name(const ::testing::TestParamInfo<const Gauge*>& info) { return info.param->name; }
INSTANTIATE_TEST_SUITE_P(Ki204, CourseDeviationBehaviour, ::testing::Values(&ki204), gauge_name);
INSTANTIATE_TEST_SUITE_P(Ki203, CourseDeviationBehaviour, ::testing::Values(&ki203), gauge_name);

// ---------------------------------------------------------------------------
// Both gauges on one panel

class CourseDeviationPair : public test::LoadedModule {
 protected:
  // As CourseDeviationBehaviour: the module alone, the OBS variables held.
  CourseDeviationPair() : LoadedModule("navrecv"), ki204_gauge(host, ki204), ki203_gauge(host, ki203) {
    host.simulator().set_side(false);
  }
  void SetUp() override {
    LoadedModule::SetUp();
    if (HasFatalFailure()) return;
    ki204_gauge.start();
    ki203_gauge.start();
  }
  Driver ki204_gauge, ki203_gauge;
};

// Course, knob, readout switch and set flags are each gauge's own; each knob
// sends only its own key event. Power is shared: whichever gauge passed last
// decides whether the other's readout shows.
TEST_F(CourseDeviationPair, GaugesKeepTheirOwnStateAndSharePower) {
  host.set_number(45, 100);
  host.set_number(54, 200);
  ki204_gauge.pass(1, 1);
  ki203_gauge.pass(1, 1);

  for (int step = 0; step < 3; ++step) ASSERT_TRUE(ki203_gauge.click_up());
  EXPECT_EQ(ki203_gauge.course(), 203);
  EXPECT_EQ(ki203_gauge.knob(), 3);
  EXPECT_EQ(ki204_gauge.course(), 100);
  EXPECT_EQ(ki204_gauge.knob(), 0);
  ASSERT_TRUE(ki204_gauge.click_down());
  EXPECT_EQ(ki204_gauge.course(), 99);
  EXPECT_EQ(ki204_gauge.knob(), 359);
  EXPECT_EQ(ki203_gauge.course(), 203);
  EXPECT_EQ(ki203_gauge.knob(), 3);
  EXPECT_EQ(host.key_events(), (std::vector<host::KeyEvent>{
                                   {65717, 201}, {65717, 202}, {65717, 203}, {65716, 99}}));

  // Each gauge's pending step is its own.
  ki204_gauge.pass(1, 1);
  ki204_gauge.pass(1, 1);
  EXPECT_EQ(ki204_gauge.course(), 100);
  ki203_gauge.pass(1, 1);
  EXPECT_EQ(ki203_gauge.course(), 203);
  ki203_gauge.pass(1, 1);
  EXPECT_EQ(ki203_gauge.course(), 200);

  ASSERT_TRUE(ki203_gauge.toggle());
  EXPECT_EQ(ki203_gauge.readout(), "200");
  EXPECT_EQ(ki204_gauge.readout(), "   ");
  ASSERT_TRUE(ki204_gauge.toggle());
  EXPECT_EQ(ki204_gauge.readout(), "100");

  // A KI 203 pass without power blanks the KI 204's readout too, without
  // touching its elements; a KI 204 pass with power brings both back.
  const Indexes ki204_visible = ki204_gauge.visible();
  ki203_gauge.pass(0, 1);
  EXPECT_EQ(ki204_gauge.readout(), "   ");
  EXPECT_EQ(ki203_gauge.readout(), "   ");
  EXPECT_EQ(ki204_gauge.visible(), ki204_visible);
  ki204_gauge.pass(1, 1);
  EXPECT_EQ(ki204_gauge.readout(), "100");
  EXPECT_EQ(ki203_gauge.readout(), "200");

  // Set flags: a KI 204 day pass and a KI 203 luminous pass label only the KI 204.
  ki204_gauge.pass(1, 0);
  ki203_gauge.pass(1, 1);
  EXPECT_EQ(ki204_gauge.text(luminous_to_label), "TO");
  EXPECT_EQ(ki204_gauge.text(luminous_fr_label), "FR");
  EXPECT_EQ(ki203_gauge.text(luminous_to_label), "  ");
  EXPECT_EQ(ki203_gauge.text(luminous_fr_label), "  ");
  EXPECT_EQ(ki204_gauge.visible(), ki204.day);
  EXPECT_EQ(ki203_gauge.visible(), ki203.luminous);
}

}  // namespace
