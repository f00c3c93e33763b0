#pragma once
// A gauge's life as a panel runs it, and every other call the host makes
// into a gauge: the lifecycle routines, the per-frame gauge callback, clicks
// on the gauge's click areas, and the values the host asks elements for
// before it draws them (needle values, string texts, variable callbacks).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/base/rect.h"
#include "host/module/module_instance.h"

namespace host {

struct SourceRecord;

// A click area of a gauge's mouse rectangle list, as the host read it: its
// rectangle on the face, and what it does.
struct ClickArea : Rect {
  int32_t cursor = 0;
  uint32_t flags = 0;
  uint32_t function = 0;  // guest address of the mouse function
  bool repeats() const;
};

// Codes the host passes as a mouse function's second argument: the button
// went down, or it is still down on an area that repeats.
constexpr uint32_t click_press = 0x20000000;
constexpr uint32_t click_repeat = 0x00200000;

// A held button repeats as a knob under a finger does: nothing while a quick
// click could still be let go, then at a steady rate. Frames are the host's
// clock (the live bench runs 60 a second, a screen's rate), so the rule
// counts frames held after the press and nothing else; a hold given on the
// command line and the same hold in the bench turn a knob as far.
// - 30 frames (0.5 s at 60 a second) before the first repeat: a quick click
//   in a page, press to release, takes 0.1 to 0.3 s with the release's way
//   to the host, so it stays one step; a keyboard waits as long before it
//   repeats a key.
// - then a repeat every 4 frames (15 steps a second): a one-degree course
//   knob turns 90 degrees in about 6 s, and a person letting go on seeing
//   the aim overshoots by a few steps at most.
constexpr int click_repeat_delay_frames = 30;
constexpr int click_repeat_interval_frames = 4;

// Whether the call is repeated after the held_frames-th frame the button has
// been down since its press (1 for the first), on an area that repeats.
constexpr bool repeats_after_held_frame(int held_frames) {
  return held_frames >= click_repeat_delay_frames &&
         (held_frames - click_repeat_delay_frames) % click_repeat_interval_frames == 0;
}

// A whole click made of its halves: `press` (false if no click area took
// it), then the button kept down through held_frames frames, each a
// `held_frame` (a frame as the caller runs one, then the button still down
// at the pressed pixel). False, with no frame run, if the press was not
// taken. A module's host, a panel and the step runner each click so.
template <typename Press, typename HeldFrame>
bool press_and_hold(Press&& press, int held_frames, HeldFrame&& held_frame) {
  if (!press()) return false;
  for (int i = 0; i < held_frames; ++i) held_frame();
  return true;
}

// "query", "install", ... "kill" for routine index 0 ... 6.
const char* routine_name(int index);

// The lifecycle routine of that index; install (1) and generate (4) get
// `argument`, the others nothing. A routine pointer of 0 is not called.
CallResult call_routine(ModuleInstance& module, const std::string& gauge, int index, uint32_t argument);
// query, install (argument: the gauge's default size), initialize.
void start_gauge(ModuleInstance& module, const std::string& gauge);
// The gauge callback with service code 6 (version 700, extra 0), then
// update, generate (argument 0), draw.
void run_frame(ModuleInstance& module, const std::string& gauge);
void kill_gauge(ModuleInstance& module, const std::string& gauge);

// The mouse lists the host takes the gauge's clicks from: version 700, the
// header's; version 610, those the gauge registered (none before it starts).
std::vector<uint32_t> mouse_lists(const ModuleInstance& module, const std::string& gauge);
// The click areas of the gauge's mouse list (version 700: the header's;
// version 610: the lists it registered), in list order.
std::vector<ClickArea> click_areas(const ModuleInstance& module, const std::string& gauge);
// The click area a click at face pixel (x, y) goes to, the first in list
// order that contains it, and its number in that order (from 1); none if
// no area contains the point. Every click takes its area from here.
std::optional<std::pair<ClickArea, size_t>> click_area_at(const ModuleInstance& module, const std::string& gauge,
                                                          int x, int y);
// The button goes down at face pixel (x, y): the mouse function of the
// first area that contains it is called with click_press. False if no area
// contains the point.
bool press(ModuleInstance& module, const std::string& gauge, int x, int y);
// The button is still down at (x, y) after the held_frames-th frame since
// its press: on an area with the repeat bit, the call is repeated with
// click_repeat if repeats_after_held_frame(held_frames). True if the area
// there repeats, whether or not this frame called it.
bool repeat_press(ModuleInstance& module, const std::string& gauge, int x, int y, int held_frames);

// Copies the variable store into the ModuleVars embedded in the chain's
// elements (needles, sliders, icons, sprites, strings).
void refresh_element_vars(ModuleInstance& module, const std::vector<uint32_t>& chain);
// The text a string element's callback writes into a fresh guarded buffer;
// throws HostError if it writes past the buffer.
std::string element_text(ModuleInstance& module, const std::string& gauge, uint32_t element);
// The value a needle turns by: its element callback (version 700), its
// variable callback (version 610), or else its source variable.
double needle_value(ModuleInstance& module, const std::string& gauge, uint32_t element);
// The value of a variable an element reads: through its variable callback
// if it names one, else the refreshed value.
double source_value(ModuleInstance& module, const std::string& gauge, uint32_t element, const SourceRecord& source);

}  // namespace host
