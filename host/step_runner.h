#pragma once
// Runs steps of the step language (host/steps.h) on a panel: each step's
// one meaning, for every command that drives gauges over time. On a host
// alone, the runner makes it an open panel (host/panel.h): gauges are
// placed as steps name them, and `frames` runs those started.
#include <memory>
#include <string>
#include <vector>

#include "host/panel.h"
#include "host/steps.h"

namespace host {

class PanelHost;
class VariableStore;

// What a `set` step does to the variables: a number stored as the
// simulator stores it, or the 8 bytes as they stand. For a caller that
// holds variables of no panel (a bench whose panel is stopped).
void apply_set(VariableStore& variables, const Step& set);

class StepRunner {
 public:
  explicit StepRunner(Panel& panel) : panel_(panel) {}
  explicit StepRunner(PanelHost& host);
  ~StepRunner();
  // Runs one step; a gauge starts the first time a step names it. Returns
  // false for a click that no click area takes, true otherwise. Throws
  // HostError as the host does, and for a gauge the panel does not have.
  bool run(const Step& step);
  // Starts the gauge unless a step has started it since the last load.
  void ensure_started(const std::string& gauge) { panel_.start(gauge); }
  bool started(const std::string& gauge) const { return panel_.started(gauge); }
  // The gauges started since the last load, in the order they started.
  const std::vector<std::string>& started() const { return panel_.started(); }
  // After the caller loaded the module itself: every gauge starts again.
  void forget_started() { panel_.forget_started(); }
  Panel& panel() { return panel_; }

 private:
  std::unique_ptr<Panel> own_panel_;  // the open panel over a host alone
  Panel& panel_;
};

}  // namespace host
