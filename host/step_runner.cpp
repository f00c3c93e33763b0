#include "host/step_runner.h"

#include "host/panel_host.h"

namespace host {

void StepRunner::ensure_started(const std::string& gauge) {
  if (started_.insert(gauge).second) {
    try {
      host_.start(gauge);
    } catch (...) {
      started_.erase(gauge);
      throw;
    }
  }
}

bool StepRunner::run(const Step& s) {
  switch (s.kind) {
    case Step::Kind::reload:
      host_.reload();
      started_.clear();
      return true;
    case Step::Kind::set:
      if (s.raw) {
        host_.set_raw(s.id, s.bits);
      } else {
        host_.set_number(s.id, s.value);
      }
      return true;
    default:
      break;
  }
  ensure_started(s.gauge);
  switch (s.kind) {
    case Step::Kind::frame:
      host_.frame(s.gauge);
      return true;
    case Step::Kind::draw:
      picture_ = host_.render(s.gauge);
      return true;
    case Step::Kind::restart:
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
