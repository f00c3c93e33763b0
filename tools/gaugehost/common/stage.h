#pragma once
// What the commands drive with steps: one gauge of a module, all of a
// module's gauges, or the whole panel of a panel file. `render` and `play`
// run the same steps the same way, so the last picture of a `play` is the
// picture `render` draws; `soak` and `bench` take any gauge of either.
#include <memory>
#include <string>
#include <vector>

#include "host/image.h"
#include "host/panel.h"
#include "host/step_runner.h"

namespace gaugehost {

class Stage {
 public:
  // The gauge of the module (an open panel over it: steps may name its
  // other gauges too; "": none in particular); throws HostError or
  // ToolError naming the file.
  Stage(const std::string& module, const std::string& gauge);
  // The panel of a panel file; throws HostError "FILE:LINE: reason".
  explicit Stage(const std::string& panel_file);
  // A panel file's panel, or all of a module's gauges.
  static std::unique_ptr<Stage> of(const std::string& module_or_panel);
  ~Stage();

  bool is_panel() const { return panel_ != nullptr; }
  // Every gauge steps may name: the module's, or the panel's in its order.
  std::vector<std::string> gauge_names() const;
  // The host of the gauge; null if there is no such gauge.
  host::PanelHost* host_of(const std::string& gauge);
  const std::string& gauge() const { return gauge_; }
  host::Panel& panel() { return runner_->panel(); }
  host::StepRunner& runner() { return *runner_; }
  // The one gauge's host (of a module stage).
  host::PanelHost& host() { return *host_; }

  // Runs a step; the gauge of a module stage starts before the first step
  // that is not a variable set, so the sets before it are what it starts
  // with. False for a click no click area takes.
  bool run(const host::Step& step);
  // Starts the gauge of a module stage unless it is started; true if it
  // started now.
  bool start();
  // One frame of what is drawn: the gauge, or the whole panel.
  host::Step frame_step() const;
  // The gauge's face, or the whole panel; and its size.
  host::Image picture();
  std::pair<int, int> picture_size() const;

 private:
  std::string gauge_;
  std::unique_ptr<host::PanelHost> host_;
  std::unique_ptr<host::Panel> panel_;
  std::unique_ptr<host::StepRunner> runner_;
};

}  // namespace gaugehost
