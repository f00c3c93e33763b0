/*
 * Puts a panel file or a single module behind one step runner, so that the other methods can drive
 * both alike. Steps go through at_step to the runner, and the frame hook set in the constructor
 * clears the modules' calls and then tells the caller.
 */
#include "tools/gaugehost/common/stage.h"

#include "host/panel/panel_file.h"

namespace gaugehost {

// gauge_ is set before the body fills an empty list with every name, so it stays "" when none was
// named, even for a module with one gauge.
Stage::Stage(const std::string& target, std::vector<std::string> gauges)
    : gauge_(gauges.size() == 1 ? gauges[0] : "") {
  if (host::is_panel_file(target)) {
    panel_ = host::read_panel_file(target);
    if (gauges.empty()) gauges = panel_->gauge_names();
    runner_ = std::make_unique<host::StepRunner>(*panel_, gauges);
  } else {
    host_ = std::make_unique<host::ModuleHost>();
    host_->load(target);
    // Drops the calls made while loading, so keep_calls, which can only be set later, never keeps
    // those.
    host_->clear_calls();
    if (gauges.empty()) gauges = host_->gauge_names();
    runner_ = std::make_unique<host::StepRunner>(*host_, gauges);
  }
  // A gauge named that is not there is said now, naming the file.
  for (const std::string& gauge : gauges) (void)panel().gauge(gauge);
  // The hook holds `this`, which stays valid because a Stage cannot be copied or moved. Calls are
  // dropped first, so the callback sees them only under keep_calls.
  panel().on_frame([this] {
    drop_calls();
    if (after_frame_) after_frame_();
  });
}

Stage::~Stage() = default;

std::vector<std::string> Stage::gauge_names() const {
  return is_panel() ? panel_->gauge_names() : host_->gauge_names();
}

host::ModuleHost* Stage::host_of(const std::string& gauge) {
  if (!is_panel()) return host_->gauge_header(gauge) ? host_.get() : nullptr;
  const host::Panel::Placed* placed = panel_->find(gauge);
  return placed ? placed->host : nullptr;
}

std::vector<host::Step> Stage::read_steps(const std::string& path) {
  std::vector<host::Step> steps = host::read_steps_file(path);
  host::check_gauges(steps, path, gauge_names());
  // Set only once the file has been read and checked; later faults are placed in the file read
  // last.
  steps_file_ = path;
  return steps;
}

template <typename Work>
auto Stage::at_step(const host::Step& step, Work&& work) {
  try {
    return work();
  } catch (const host::HostError& e) {
    // A step with no line, or run before any file was read, has no place to name, so its fault
    // passes on unchanged.
    if (step.line == 0 || steps_file_.empty()) throw;
    throw host::HostError(host::step_place(steps_file_, step) + ": " + e.what());
  }
}

std::vector<std::string> Stage::start_for(const host::Step& step) {
  return at_step(step, [&] { return runner_->start_for(step); });
}

bool Stage::run(const host::Step& step) {
  const bool taken = at_step(step, [&] { return runner_->run(step); });
  // Clears calls the step made after its last frame, or without one, which the frame hook does not
  // reach.
  drop_calls();
  return taken;
}

void Stage::drop_calls() {
  if (keep_calls_) return;
  for (host::ModuleHost* host : panel().hosts()) host->clear_calls();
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
