/*
 * Keeps a recording short by changing only the end of its steps: sets replace sets, frames are
 * counted together, and a short hold becomes frames.
 */
#include "tools/gaugehost/live/step_record.h"

#include <iterator>

#include "host/module/gauge_calls.h"

namespace gaugehost {

using host::Step;

void append_set(std::vector<Step>& steps, const Step& set) {
  for (auto s = steps.rbegin(); s != steps.rend() && s->kind == Step::Kind::set; ++s) {
    if (s->id == set.id) {
      // A reverse iterator's base() is one element further on, so the next one's base() is the set
      // itself.
      steps.erase(std::next(s).base());
      break;
    }
  }
  steps.push_back(set);
}

void append_frame(std::vector<Step>& steps) {
  if (!steps.empty() && steps.back().kind == Step::Kind::frames && steps.back().count < host::max_step_frames) {
    ++steps.back().count;
  } else {
    steps.push_back(Step::frames(1));
  }
}

}  // namespace gaugehost

namespace gaugehost {

void settle_click(std::vector<Step>& steps, bool repeats) {
  if (steps.empty() || steps.back().kind != Step::Kind::click) return;
  Step& click = steps.back();
  if (repeats && click.hold >= host::click_repeat_delay_frames) return;
  const int held = click.hold;
  click.hold = 0;
  // A hold of 5 becomes hold 0, then `frames 5`.
  for (int k = 0; k < held; ++k) append_frame(steps);
}

}  // namespace gaugehost
