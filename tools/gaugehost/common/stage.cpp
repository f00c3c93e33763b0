#include "tools/gaugehost/common/stage.h"

#include "host/panel_file.h"
#include "tools/gaugehost/common/cli.h"

namespace gaugehost {

Stage::Stage(const std::string& module, const std::string& gauge)
    : gauge_(gauge), host_(std::make_unique<host::PanelHost>()) {
  if (gauge.empty()) {
    host_->load(module);
  } else {
    load_gauge(*host_, module, gauge);
  }
  host_->clear_calls();
  runner_ = std::make_unique<host::StepRunner>(*host_);
}

Stage::Stage(const std::string& panel_file)
    : panel_(host::read_panel_file(panel_file)), runner_(std::make_unique<host::StepRunner>(*panel_)) {}

std::unique_ptr<Stage> Stage::of(const std::string& module_or_panel) {
  if (host::is_panel_file(module_or_panel)) return std::make_unique<Stage>(module_or_panel);
  return std::make_unique<Stage>(module_or_panel, "");
}

Stage::~Stage() = default;

std::vector<std::string> Stage::gauge_names() const {
  return is_panel() ? panel_->gauge_names() : host_->gauge_names();
}

host::PanelHost* Stage::host_of(const std::string& gauge) {
  if (!is_panel()) return host_->gauge_header(gauge) ? host_.get() : nullptr;
  const host::Panel::Placed* placed = panel_->find(gauge);
  return placed ? placed->host : nullptr;
}

bool Stage::start() {
  if (is_panel() || gauge_.empty() || runner_->started(gauge_)) return false;
  runner_->ensure_started(gauge_);
  return true;
}

bool Stage::run(const host::Step& step) {
  if (step.kind != host::Step::Kind::set && step.kind != host::Step::Kind::reload) (void)start();
  return runner_->run(step);
}

host::Step Stage::frame_step() const { return is_panel() ? host::Step::frames(1) : host::Step::frame(gauge_); }

host::Image Stage::picture() {
  (void)start();
  return is_panel() ? panel().render() : panel().render(gauge_);
}

std::pair<int, int> Stage::picture_size() const {
  return is_panel() ? std::pair(panel_->width(), panel_->height()) : host_->face_size(gauge_);
}

}  // namespace gaugehost
