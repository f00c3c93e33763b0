#pragma once
// Runs steps of the step language (host/steps.h) on a panel host: each
// step's one meaning, for every command that drives gauges over time.
#include <string>
#include <vector>

#include "host/steps.h"

namespace host {

class PanelHost;

class StepRunner {
 public:
  explicit StepRunner(PanelHost& host) : host_(host) {}
  // Runs one step; a gauge starts the first time a step names it. Returns
  // false for a click that no click area takes, true otherwise. Throws
  // HostError as the host does.
  bool run(const Step& step);
  // Starts the gauge unless a step has started it since the last load.
  void ensure_started(const std::string& gauge);
  bool started(const std::string& gauge) const;
  // The gauges started since the last load, in the order they started.
  const std::vector<std::string>& started() const { return started_; }
  // After the caller loaded the module itself: every gauge starts again.
  void forget_started() { started_.clear(); }

 private:
  PanelHost& host_;
  // One frame of every started gauge, in order.
  void frame_all();

  std::vector<std::string> started_;
};

}  // namespace host
