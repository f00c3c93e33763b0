#pragma once
// How the live bench writes down what a person does, as steps of the step
// language (host/steps/step_language.h) that run again to the same state.
#include <vector>

#include "host/steps/step_language.h"
#include "host/sim/variable_store.h"

namespace gaugehost {

// A set, which replaces a set of the same variable among the trailing sets:
// with no frame or click between them, only the last value is ever read.
void append_set(std::vector<host::Step>& steps, const host::Step& set);
// One more frame of every gauge: counted by a trailing `frames N`.
void append_frame(std::vector<host::Step>& steps);

// Steps written down from a moment on: the variables then, the steps since,
// and the frames they run.
struct StepTrack {
  host::VariableStore start;
  std::vector<host::Step> steps;
  long long frames = 0;

  void add_set(const host::Step& set) { append_set(steps, set); }
  void add_frame() {
    append_frame(steps);
    ++frames;
  }
  void add(const host::Step& step) {
    steps.push_back(step);
    frames += step.frames_run();
  }
  // One more frame held on the click the steps end with.
  void add_held_frame() {
    ++steps.back().hold;
    ++frames;
  }
};

// A click let go: a click whose area does not repeat, or let go before its
// first repeat, is the press alone and the frames that ran meanwhile
// (`click G X Y 0`, then `frames N`), which run the same.
void settle_click(std::vector<host::Step>& steps, bool repeats);

}  // namespace gaugehost
