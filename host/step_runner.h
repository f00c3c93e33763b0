#pragma once
// Runs steps of the step language (host/steps.h) on a panel: each step's
// one meaning, and the one rule for when gauges start, for every command
// that drives gauges over time. On a host alone, the runner makes it an
// open panel (host/panel.h): gauges are placed as they start, and `frames`
// runs those started.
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
  // Steps on a panel, which drives every gauge of it in the panel's order,
  // or the `driven` ones.
  explicit StepRunner(Panel& panel);
  StepRunner(Panel& panel, std::vector<std::string> driven);
  // Steps on one module's host, which drives the `driven` gauges of it
  // (none: only those the steps name).
  explicit StepRunner(PanelHost& host, std::vector<std::string> driven = {});
  ~StepRunner();
  // Runs one step, starting first what start_for says. Returns false for a
  // click that no click area takes, true otherwise. Throws HostError as
  // the host does, and for a gauge the panel does not have.
  bool run(const Step& step);
  // The start rule: before a step that runs a gauge (any but set and
  // reload), every driven gauge not started since the last load starts, in
  // order, and then the gauge the step names. Returns the gauges started
  // now, in the order they started.
  std::vector<std::string> start_for(const Step& step);
  // Every driven gauge not started since the last load starts, in order
  // (before a picture, say); returns those started now.
  std::vector<std::string> start_driven();
  // Starts the gauge unless a step has started it since the last load.
  void ensure_started(const std::string& gauge) { panel_.start(gauge); }
  bool started(const std::string& gauge) const { return panel_.started(gauge); }
  // The gauges started since the last load, in the order they started.
  const std::vector<std::string>& started() const { return panel_.started(); }
  // The gauges the runner drives, in the order they start.
  const std::vector<std::string>& driven() const { return driven_; }
  // After the caller loaded the module itself: every gauge starts again.
  void forget_started() { panel_.forget_started(); }
  Panel& panel() { return panel_; }

 private:
  std::unique_ptr<Panel> own_panel_;  // the open panel over a host alone
  Panel& panel_;
  std::vector<std::string> driven_;
};

}  // namespace host
