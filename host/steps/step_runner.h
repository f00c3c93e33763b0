#pragma once
// Runs steps of the step language (host/steps/step_language.h) on a panel: each step's
// one meaning, and the one rule for when gauges start, for every command
// that drives gauges over time. On a host alone, the runner makes it an
// open panel (host/panel/panel.h): gauges are placed as they start, and `frames`
// runs those started.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/panel/panel.h"
#include "host/steps/step_language.h"

namespace host {

class ModuleHost;
class VariableStore;

// What a `set` step does to the variables: a number stored as the
// simulator stores it, or the 8 bytes as they stand. For a caller that
// holds variables of no panel (a bench whose panel is stopped).
void apply_set(VariableStore& variables, const Step& set);

class StepRunner {
 public:
  // Steps on a panel, which drives every gauge of it in the panel's order,
  // or the `driven` ones.
  explicit StepRunner(Panel& panel);
  StepRunner(Panel& panel, std::vector<std::string> driven);
  // Steps on one module's host, which drives the `driven` gauges of it
  // (none: only those the steps name).
  explicit StepRunner(ModuleHost& host, std::vector<std::string> driven = {});
  ~StepRunner();
  // Runs one step, starting first what start_for says. Returns false for a
  // click that no click area takes, true otherwise. Throws HostError as
  // the host does, and for a gauge the panel does not have.
  bool run(const Step& step);
  // The start rule: before a step that runs a gauge (any but set and
  // reload), every driven gauge not started since the last load starts, in
  // order, and then the gauge the step names. Returns the gauges started
  // now, in the order they started.
  std::vector<std::string> start_for(const Step& step);
  // Every driven gauge not started since the last load starts, in order
  // (before a picture, say); returns those started now.
  std::vector<std::string> start_driven();
  // Starts the gauge unless a step has started it since the last load.
  void ensure_started(const std::string& gauge) { panel_.start(gauge); }
  bool started(const std::string& gauge) const { return panel_.started(gauge); }
  // The gauges started since the last load, in the order they started.
  const std::vector<std::string>& started() const { return panel_.started(); }
  // The gauges the runner drives, in the order they start.
  const std::vector<std::string>& driven() const { return driven_; }
  // After the caller loaded the module itself: every gauge starts again.
  void forget_started() { panel_.forget_started(); }
  Panel& panel() { return panel_; }

  // The two halves of a click step, for a caller that runs its held frames
  // one at a time (PacedSteps, the live bench): the press (false if no
  // click area takes it), and one panel frame with the button still down.
  // Each starts the gauges by the one rule first, as the whole click does.
  bool press(const std::string& gauge, int x, int y);
  void held_frame(const std::string& gauge, int x, int y);

  // What an element gives a picture, asked of it as a picture asks (hidden
  // elements too, for a caller that shows or measures each element): a
  // string's text from its callback, a needle's value. Each starts the
  // gauges by the one rule first, as a draw step does.
  std::string element_text(const std::string& gauge, uint32_t element);
  double needle_value(const std::string& gauge, uint32_t element);

  // Gauges that are stopped (their module faulted, on a live bench): they
  // neither start nor run. A panel frame is then one frame of each other
  // gauge, in the panel's order, and a step on a stopped gauge does
  // nothing (a click: no click area takes it) but for a held frame, which
  // is still a frame of the others. Empty: every gauge runs.
  void spare(std::function<bool(const std::string& gauge)> stopped) { stopped_ = std::move(stopped); }

 private:
  bool runs(const std::string& gauge) const { return !stopped_ || !stopped_(gauge); }
  bool all_run() const;
  // One frame of the panel: of every gauge that runs.
  void panel_frame();

  std::unique_ptr<Panel> own_panel_;  // the open panel over a host alone
  Panel& panel_;
  std::vector<std::string> driven_;
  std::function<bool(const std::string&)> stopped_;
};

// Steps run one panel frame at a time, for a caller that shows the panel
// after each frame (the live bench's Play). Each step is cut into pieces
// the runner runs: a `frames N` is N `frames 1`, a sweep a set before each
// frame, a click its press and then one held frame per frame held; any
// other step runs as it stands. Run whole, the pieces do what the steps do.
class PacedSteps {
 public:
  struct Piece {
    enum class Kind {
      step,        // a step run as it stands: a set, `frames 1`, or a step of one frame or none
      press,       // the press of a click (`step` is the click, its hold aside)
      held_frame,  // one panel frame with that click's button still down
    };
    Kind kind;
    Step step;
    // Whether the piece runs a frame: the pace a caller keeps.
    bool is_frame() const;
    // Runs the piece; false for a press that no click area takes.
    bool run(StepRunner& runner) const;
  };

  explicit PacedSteps(std::vector<Step> steps) : steps_(std::move(steps)) {}

  // Runs pieces through `run` until one of them ran a frame or the steps
  // ended; `run` runs the piece (Piece::run, or the caller's own way
  // around it) and answers, for a press, whether a click area took it.
  // Returns whether steps remain.
  bool run_frame(const std::function<bool(const Piece&)>& run);
  bool run_frame(StepRunner& runner) {
    return run_frame([&](const Piece& piece) { return piece.run(runner); });
  }
  bool done() const { return next_ >= steps_.size(); }
  // The step under way while a piece of it runs (not done()).
  const Step& current() const { return steps_[next_]; }
  // The step under way (from 0), and how many there are.
  size_t step() const { return next_; }
  size_t steps() const { return steps_.size(); }

 private:
  void advance();
  std::vector<Step> steps_;
  size_t next_ = 0;
  int frames_done_ = 0;   // of the step under way
  bool pressed_ = false;  // the click under way has been pressed
};

}  // namespace host
