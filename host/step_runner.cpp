/*
 * Carries out steps through the panel host and remembers in started_ which gauges it has started.
 * Steps that name no gauge finish in the first switch; the others start their gauge if needed and
 * go on to the second.
 */
#include "host/step_runner.h"

#include <algorithm>

#include "host/panel_host.h"

namespace host {

bool StepRunner::started(const std::string& gauge) const {
  return std::find(started_.begin(), started_.end(), gauge) != started_.end();
}

void StepRunner::ensure_started(const std::string& gauge) {
  if (started(gauge)) return;
  host_.start(gauge);
  started_.push_back(gauge);
}

void StepRunner::frame_all() {
  for (const std::string& gauge : started_) host_.frame(gauge);
}

bool StepRunner::run(const Step& s) {
  switch (s.kind) {
    case Step::Kind::reload:
      host_.reload();
      // Emptied so that the next step naming a gauge starts it again; until then frame_all has
      // nothing to run.
      started_.clear();
      return true;
    case Step::Kind::set:
      if (s.raw) {
        host_.set_raw(s.id, s.bits);
      } else {
        host_.set_number(s.id, s.value);
      }
      return true;
    case Step::Kind::frames:
      for (int k = 0; k < s.count; ++k) frame_all();
      return true;
    case Step::Kind::sweep:
      for (int k = 0; k < s.count; ++k) {
        host_.set_number(s.id, s.sweep_value(k));
        frame_all();
      }
      return true;
    default:
      break;
  }
  ensure_started(s.gauge);  // every step left names a gauge
  switch (s.kind) {
    case Step::Kind::frame:
      host_.frame(s.gauge);
      return true;
    case Step::Kind::draw:
      (void)host_.render(s.gauge);
      return true;
    case Step::Kind::restart:
      // A gauge first named by a restart was started just above, so it is started, killed and
      // started again, yet listed once.
      host_.kill(s.gauge);
      host_.start(s.gauge);
      return true;
    case Step::Kind::click:
      return host_.click(s.gauge, s.x, s.y, s.hold);
    default:
      return true;
  }
}

}  // namespace host
