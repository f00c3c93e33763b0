#pragma once
// Steps of the step language (host/steps.h) taken one panel frame at a
// time, for a live bench that shows the panel after each frame while it
// plays a steps file. Each step is cut into pieces that the bench runs
// itself, so that what it plays is recorded as what a person does is: a
// `frames N` is N single frames, a sweep a set before each frame, a held
// click its press and then one held frame per frame.
#include <cstddef>
#include <functional>
#include <vector>

#include "host/steps.h"

namespace gaugehost {

class PacedSteps {
 public:
  struct Piece {
    enum class Kind {
      step,        // a step that runs as it stands: a set, `frames 1`, or any step of no frames or one
      press,       // the press of a click (`step` is the click, its hold aside)
      held_frame,  // one panel frame with that click's button still down
    };
    Kind kind;
    host::Step step;
    // Whether the piece runs a frame: the pace a bench keeps.
    bool is_frame() const;
  };

  explicit PacedSteps(std::vector<host::Step> steps) : steps_(std::move(steps)) {}

  // Runs pieces through `run` until one of them ran a frame or the steps
  // ended; `run` answers, for a press, whether a click area took it (one
  // that none took holds no frames, as a click step does). Returns whether
  // steps remain.
  bool run_frame(const std::function<bool(const Piece&)>& run);
  bool done() const { return next_ >= steps_.size(); }
  // The step under way (from 0), and how many there are.
  size_t step() const { return next_; }
  size_t steps() const { return steps_.size(); }

 private:
  void advance();
  std::vector<host::Step> steps_;
  size_t next_ = 0;
  int frames_done_ = 0;  // of the step under way
  bool pressed_ = false;  // the click under way has been pressed
};

}  // namespace gaugehost
