#pragma once
// What a command drives with steps: of a module, the named gauges or all of
// them; of a panel file, its gauges (or the named ones). `render`, `play`
// and `soak` run their steps through the one step runner the same way, so
// gauges start alike in all of them and the last picture of a `play` is the
// picture `render` draws.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/base/image.h"
#include "host/panel/panel.h"
#include "host/steps/step_runner.h"

namespace gaugehost {

class Stage {
 public:
  // Of a panel file (.toml), its gauges in the panel's order, or the named
  // ones; of a module, the named gauges, or every gauge of it when none is
  // named. Throws HostError ("FILE:LINE: reason" for a panel file) or
  // ToolError naming the file.
  explicit Stage(const std::string& target, std::vector<std::string> gauges = {});
  static std::unique_ptr<Stage> of(const std::string& target, std::vector<std::string> gauges = {}) {
    return std::make_unique<Stage>(target, std::move(gauges));
  }
  ~Stage();
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  bool is_panel() const { return panel_ != nullptr; }
  // Every gauge steps may name: the module's, or the panel's in its order.
  std::vector<std::string> gauge_names() const;
  // The gauges driven, in the order they start.
  const std::vector<std::string>& driven() const { return runner_->driven(); }
  // The host of the gauge; null if there is no such gauge.
  host::ModuleHost* host_of(const std::string& gauge);
  // The gauge a module's picture shows: the one named ("" if none or more).
  const std::string& gauge() const { return gauge_; }
  host::Panel& panel() { return runner_->panel(); }
  host::StepRunner& runner() { return *runner_; }
  // The module's host (of a module stage).
  host::ModuleHost& host() { return *host_; }

  // The steps of a file, each gauge they name checked against those here
  // before any runs; throws HostError "FILE:LINE: reason" for a mistake.
  std::vector<host::Step> read_steps(const std::string& path);
  // Runs a step through the step runner, which starts the driven gauges
  // first by its rule. A fault while a step of the file read runs is the
  // HostError "FILE:LINE: <the fault>". False for a click no click area
  // takes.
  bool run(const host::Step& step);
  // What the step runner starts before the step (StepRunner::start_for),
  // for a caller that tells the start apart; a fault is said as by run.
  std::vector<std::string> start_for(const host::Step& step);
  // Starts every driven gauge not started yet; returns those started now.
  std::vector<std::string> start() { return runner_->start_driven(); }
  // One frame of what is drawn: the gauge, or the whole panel.
  host::Step frame_step() const;
  // The gauge's face, or the whole panel (its gauges started first); and
  // its size.
  host::Image picture();
  std::pair<int, int> picture_size() const;

  // Called after every frame run (held frames too), e.g. to take a picture.
  void on_frame(std::function<void()> after_frame) { after_frame_ = std::move(after_frame); }
  // Keeps the calls the modules make until the caller clears them (render
  // --log); otherwise they are dropped after every frame and step, so that
  // a long run holds no more than a short one.
  void keep_calls(bool keep) { keep_calls_ = keep; }

 private:
  void drop_calls();
  // Runs the work for the step; a fault in it is said at the step's line.
  template <typename Work>
  auto at_step(const host::Step& step, Work&& work);

  std::string gauge_, steps_file_;
  std::unique_ptr<host::ModuleHost> host_;
  std::unique_ptr<host::Panel> panel_;
  std::unique_ptr<host::StepRunner> runner_;
  std::function<void()> after_frame_;
  bool keep_calls_ = false;
};

}  // namespace gaugehost
