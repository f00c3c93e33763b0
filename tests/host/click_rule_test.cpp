// One click rule however a click is made: one call of the area's mouse
// function at the press; a button held on an area with the repeat bit
// repeats the call once it has been held click_repeat_delay_frames frames,
// then every click_repeat_interval_frames; an area without the bit never
// repeats. A module's host clicking alone, a panel's click, and the panel's
// press and held frames one at a time (as the live bench runs them) agree.
#include <gtest/gtest.h>

#include <functional>

#include "host/module/gauge_calls.h"
#include "host/panel/panel.h"
#include "tests/support/module_records.h"

namespace {

constexpr int delay = host::click_repeat_delay_frames, interval = host::click_repeat_interval_frames;

// The KI 204's face: the knob's right half (course up, repeats) and the
// readout switch (no repeat bit).
constexpr int knob_up_x = 48, knob_up_y = 220, readout_x = 85, readout_y = 165;
constexpr uint32_t power_var = 773, course_var = 45;

using Click = std::function<bool(host::Panel&, int x, int y, int held)>;

const struct {
  const char* way;
  Click click;
} ways[] = {
    {"the module's host",
     [](host::Panel& panel, int x, int y, int held) { return panel.gauges()[0].host->click("ki204", x, y, held); }},
    {"the panel", [](host::Panel& panel, int x, int y, int held) { return panel.click("ki204", x, y, held); }},
    {"the panel's press and held frames",
     [](host::Panel& panel, int x, int y, int held) {
       if (!panel.press("ki204", x, y)) return false;
       for (int i = 0; i < held; ++i) panel.held_frame("ki204", x, y);
       return true;
     }},
};

// In this order on one gauge, so a count of frames held that outlived its
// press would show: the frames held before the delay add up past it.
const struct {
  int held;   // frames the button stays down after the press
  int steps;  // course steps the knob then takes
} holds[] = {
    {0, 1},
    {1, 1},
    {delay - 1, 1},
    {delay, 2},
    {delay + interval - 1, 2},
    {delay + interval, 3},
    {delay + 10 * interval + 1, 12},
    {delay - 1, 1},
};

TEST(ClickRule, OneCallAtThePressThenRepeatsAfterTheDelayWhereTheAreaRepeats) {
  for (const auto& w : ways) {
    SCOPED_TRACE(w.way);
    host::Panel panel(252, 254, 0);
    panel.place(test::module_path("navrecv"), "ki204", 0, 0);
    panel.simulator().variables().set_number(power_var, 1);
    panel.simulator().variables().set_number(course_var, 90);
    panel.frame();
    host::ModuleHost& host = *panel.gauges()[0].host;
    const uint32_t readout = host.chain("ki204").at(3);
    auto readout_on = [&] { return host.element_text("ki204", readout) != "   "; };
    for (const auto& h : holds) {
      SCOPED_TRACE(testing::Message() << "held " << h.held << " frames");
      const size_t events = host.key_events().size();
      const double course = panel.simulator().variables().number(course_var);
      ASSERT_TRUE(w.click(panel, knob_up_x, knob_up_y, h.held));
      EXPECT_EQ(host.key_events().size() - events, size_t(h.steps));
      EXPECT_EQ(panel.simulator().variables().number(course_var), course + h.steps);
      // Switched once however long it is held: a repeat at the delay would
      // switch it back.
      const bool was_on = readout_on();
      ASSERT_TRUE(w.click(panel, readout_x, readout_y, h.held));
      EXPECT_NE(readout_on(), was_on);
      panel.frame();  // frames with the button up count for no hold
    }
  }
}

}  // namespace
