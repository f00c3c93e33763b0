#pragma once
// What the knob-equipped instruments of the navigation module share. In their
// records: a knob at the lower left turning through one table, a compass card
// pivoted at the face's centre, the knob halves and readout as click areas,
// and one failure list; each gauge keeps its own copies of these records. In
// their rules: the one-degree knob step and the three-character readout.
#include "frame/records.h"

// The source variable of every knob and compass card needle: the needle record
// needs one, but the host turns these needles by their element callbacks and
// nothing reads the variable's value.
constexpr uint32_t unused_needle_source = 61;

// Calibration tables of 4 points, values 0, 90, 180 and 270 in some order.
struct FourPointTable {
  NonlinearityPoint points[4];
};
struct KnobMouseRects {
  MouseRect rects[6];
};
struct NavFailures {
  FailureRecord records[2];
};

// The knob turns clockwise as its value rises.
constexpr FourPointTable nav_knob_table = {{
    // x,   y, value
    {41, 198, 0, 0},
    {60, 218, 90, 0},
    {41, 236, 180, 0},
    {27, 216, 270, 0},
}};

// The card turns counter-clockwise as its value rises, so that the value
// stands under the top index or lubber mark (the card is stored with E at
// the top).
constexpr FourPointTable nav_card_table = {{
    // x,   y, value
    {7, 125, 270, 0},
    {127, 0, 180, 0},
    {250, 125, 90, 0},
    {126, 243, 0, 0},
}};

constexpr KnobMouseRects nav_knob_mouse_rects(MouseFunction decrement, MouseFunction increment, MouseFunction toggle) {
  return {{
      mouse_parent_rect(),
      //               x,   y,  w,  h, cursor,           flags
      mouse_click_rect(13, 200, 23, 44, cursor_decrement, mouse_toggle | mouse_repeat, decrement),  // knob, left half
      mouse_click_rect(37, 200, 23, 44, cursor_increment, mouse_toggle | mouse_repeat, increment),  // knob, right half
      mouse_click_rect(68, 150, 38, 30, cursor_toggle, mouse_toggle, toggle),                       // over the readout
      mouse_end_of_parent_rect(),
      mouse_end_rect(),
  }};
}

constexpr NavFailures nav_failures = {{{13, 1, 0}, {0, 0, 0}}};

// One degree of a knob setting in `direction` (+1 or -1), wrapping within
// 0..359: up from 359 gives 0, down from 0 gives 359. The comparisons are made
// in the setting's own type, so a setting held unsigned (a course taken from
// the simulator) steps up to 0 from any value past 359.
template <typename Setting>
constexpr Setting step_one_degree(Setting setting, int32_t direction) {
  if (direction > 0) return setting + 1 > Setting(359) ? Setting(0) : Setting(setting + 1);
  return Setting(setting - 1) == Setting(-1) ? Setting(359) : Setting(setting - 1);
}

// What every string callback of the module returns: 1.0 when the value of the
// element's source variable 1 is exactly 0.0, else 0.0.
double string_source_is_zero(ElementHeader* element);

// Writes a three-character readout into the element's text: `setting` with
// "%3d" while the readout is switched on (readout_on 1) and the instrument has
// power (power_state 1), else three spaces. Returns string_source_is_zero,
// taken before the text is written.
double format_readout(ElementHeader* element, int32_t readout_on, int32_t setting);
