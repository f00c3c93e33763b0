/*
 * Drives either one gauge in its own host or a whole panel read from a file, behind the same
 * calls; the constructor picks the mode, and the later methods branch on is_panel().
 */
#include "tools/gaugehost/stage.h"

#include "host/panel_file.h"
#include "tools/gaugehost/cli.h"

namespace gaugehost {

Stage::Stage(const std::string& module, const std::string& gauge)
    : gauge_(gauge), host_(std::make_unique<host::PanelHost>()) {
  load_gauge(*host_, module, gauge);
  host_->clear_calls();
  runner_ = std::make_unique<host::StepRunner>(*host_);
}

Stage::Stage(const std::string& panel_file)
    : panel_(host::read_panel_file(panel_file)), runner_(std::make_unique<host::StepRunner>(*panel_)) {}

Stage::~Stage() = default;

bool Stage::start() {
  // True only when this call started the gauge; panels and already started gauges give false.
  if (is_panel() || runner_->started(gauge_)) return false;
  runner_->ensure_started(gauge_);
  return true;
}

bool Stage::run(const host::Step& step) {
  // A set or reload step doesn't trigger the start, so values set first are in place before the
  // gauge starts.
  if (step.kind != host::Step::Kind::set && step.kind != host::Step::Kind::reload) (void)start();
  return runner_->run(step);
}

host::Step Stage::frame_step() const { return is_panel() ? host::Step::frames(1) : host::Step::frame(gauge_); }

host::Image Stage::picture() {
  (void)start();
  return is_panel() ? panel().render() : panel().render(gauge_);
}

std::pair<int, int> Stage::picture_size() const {
  // Unlike picture(), this doesn't start the gauge.
  return is_panel() ? std::pair(panel_->width(), panel_->height()) : host_->face_size(gauge_);
}

}  // namespace gaugehost
