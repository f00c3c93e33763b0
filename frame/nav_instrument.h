#pragma once
// What the knob-equipped instruments of the navigation module share in their
// records: a knob at the lower left turning through one table, a compass card
// pivoted at the face's centre, the knob halves and readout as click areas,
// and one failure list. Each gauge keeps its own copies of these records.
#include "frame/records.h"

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
