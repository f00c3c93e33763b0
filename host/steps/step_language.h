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
// Blank lines and text after a '#' are comments; a UTF-8 byte order mark
// before the first line is skipped. The table of step kinds in step_language.cpp
// is the language's one definition (each kind's words, how they read and
// print); what each kind does is in step_runner.cpp.
//
// When gauges start, the same in every command: every gauge a command drives
// (a panel's gauges, in the panel's order; of a module, the gauge named, or
// every gauge of the module when none is named) starts before the first
// step that runs a gauge (any step but `set` and `reload`), so the variables
// set before it are what the gauges start with; after a `reload`, again
// before the next such step. A step that names a gauge not started yet
// starts it first.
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
  // The line of the text the step was read from (from 1), 0 for a step made
  // otherwise: where a mistake or a fault is said to be. Not part of what
  // the step means: neither printed nor compared.
  int line = 0;

  static Step frame(std::string gauge);
  static Step set_number(uint32_t id, double value);
  static Step set_raw(uint32_t id, uint64_t bits);
  static Step click(std::string gauge, int x, int y, int hold = 0);
  static Step draw(std::string gauge);
  static Step restart(std::string gauge);
  static Step reload();
  static Step frames(int count);
  static Step sweep(uint32_t id, double from, double to, int count);
  // The value a sweep gives its variable before frame k (0 ... count - 1):
  // FROM and TO as they are, the values between rounded as the simulator's
  // table says the variable is read (SimVariable::rounded).
  double sweep_value(int k) const;
  // Whether the step names a gauge (frame, click, draw, restart).
  bool names_gauge() const;
  // Whether the step runs a gauge, which must have started (any but set
  // and reload).
  bool runs_gauges() const;
  // The frames the step runs: of one gauge, of them all, or held under a
  // click.
  long long frames_run() const;
  // Equal steps print the same line (numbers compared by their bits).
  bool operator==(const Step& other) const;
};

// The most frames a click may be held, and a frames or sweep step may run.
constexpr int max_step_hold = 10000;
constexpr int max_step_frames = 1000000;
// The largest steps file read: a soak's longest shrunk sequence is a few MiB.
constexpr uint64_t max_steps_file = 16 << 20;

// The step as one line, which parse_step reads back as the same step.
std::string print_step(const Step& step);
// All steps, one line each.
std::string print_steps(const std::vector<Step>& steps);
// One line: the step, none for a blank line or a comment, or an error
// (in `error`, saying what was expected).
std::optional<Step> parse_step(const std::string& line, std::string& error);
// Every step of a text, each with its line; a mistake throws HostError
// "NAME:LINE: reason".
std::vector<Step> parse_steps(std::istream& in, const std::string& name);
// Every step of a file (a regular file of at most max_steps_file bytes); a
// file that cannot be read throws HostError naming it.
std::vector<Step> read_steps_file(const std::string& path);
// Checks that every gauge the steps name is among `gauges` (what a command
// drives, or may start), before any step runs: throws HostError "NAME:LINE:
// no gauge ..." for the first that is not.
void check_gauges(const std::vector<Step>& steps, const std::string& name, const std::vector<std::string>& gauges);
// "NAME:LINE" of a step read from the text NAME; NAME alone for a step made
// otherwise.
std::string step_place(const std::string& name, const Step& step);

}  // namespace host
