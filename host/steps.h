#pragma once
// The one step language for driving gauges over time: what `render
// --steps`, a soak and its replays, and the live bench's recordings read and
// write, and `play` animates. One step a line:
//
//   frame GAUGE              one frame of the gauge
//   frames N                 N frames of every gauge: on a panel, all of
//                            its gauges in the panel's order; of a module
//                            alone, those started, in the order they started
//   sweep ID FROM TO N       N such frames, variable ID set before each to a
//                            value moved evenly from FROM to TO
//   set ID VALUE             a simulator variable: a decimal number (nan and
//                            inf too), stored as the simulator stores numbers
//   set ID 0xBITS            a variable's 8 stored bytes as they stand
//   click GAUGE X Y HOLD     a press at face pixel X,Y, held for HOLD frames
//                            (of every gauge, as `frames`)
//   draw GAUGE               the gauge drawn
//   restart GAUGE            killed and started again
//   reload                   the module (on a panel, every module) loaded
//                            afresh (variables stay)
//
// A gauge starts the first time a step names it (on a panel, at its first
// frame at the latest). Blank lines and text after a '#' are comments.
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct Step {
  enum class Kind { frame, set, click, draw, restart, reload, frames, sweep };
  Kind kind = Kind::frame;
  std::string gauge;   // frame, click, draw, restart
  uint32_t id = 0;     // set: the variable
  bool raw = false;    // set: `bits` are the stored bytes; else `value` is a number
  uint64_t bits = 0;
  double value = 0;
  int x = 0, y = 0;    // click: the face pixel
  int hold = 0;        // click: frames held after the press
  int count = 0;       // frames, sweep: how many frames
  double from = 0, to = 0;  // sweep: the variable's first and last value

  static Step frame(std::string gauge);
  static Step set_number(uint32_t id, double value);
  static Step set_raw(uint32_t id, uint64_t bits);
  static Step click(std::string gauge, int x, int y, int hold = 0);
  static Step draw(std::string gauge);
  static Step restart(std::string gauge);
  static Step reload();
  static Step frames(int count);
  static Step sweep(uint32_t id, double from, double to, int count);
  // The value a sweep gives its variable before frame k (0 ... count - 1).
  double sweep_value(int k) const;
  // Whether the step names a gauge (frame, click, draw, restart).
  bool names_gauge() const;
  // The frames the step runs: of one gauge, of them all, or held under a
  // click.
  long long frames_run() const;
  // Equal steps print the same line (numbers compared by their bits).
  bool operator==(const Step& other) const;
};

// The most frames a click may be held, and a frames or sweep step may run.
constexpr int max_step_hold = 10000;
constexpr int max_step_frames = 1000000;

// The step as one line, which parse_step reads back as the same step.
std::string print_step(const Step& step);
// All steps, one line each.
std::string print_steps(const std::vector<Step>& steps);
// One line: the step, none for a blank line or a comment, or an error
// (in `error`, saying what was expected).
std::optional<Step> parse_step(const std::string& line, std::string& error);
// Every step of a text; a mistake throws HostError "NAME:LINE: reason".
std::vector<Step> parse_steps(std::istream& in, const std::string& name);
// Every step of a file; a file that cannot be read throws HostError naming it.
std::vector<Step> read_steps_file(const std::string& path);

}  // namespace host
