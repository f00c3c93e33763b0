/*
 * Carries out steps in two ways: whole, through StepRunner::run, or a frame at a time, through
 * PacedSteps. Both end in the same StepRunner methods, which start the gauges still waiting and
 * then act on the panel. The stopped_ predicate is consulted throughout, so a stopped gauge is
 * passed over while the others go on. PacedSteps keeps its place between calls in next_,
 * frames_done_ and pressed_, which advance() moves on and clears together.
 */
#include "host/steps/step_runner.h"

#include "host/module/gauge_calls.h"
#include "host/module_host.h"

namespace host {

void apply_set(VariableStore& variables, const Step& set) {
  if (set.raw) {
    variables.set_raw(set.id, set.bits);
  } else {
    variables.set_number(set.id, set.value);
  }
}

StepRunner::StepRunner(Panel& panel) : StepRunner(panel, panel.gauge_names()) {}

StepRunner::StepRunner(Panel& panel, std::vector<std::string> driven) : panel_(panel), driven_(std::move(driven)) {}

// own_panel_ is declared before panel_, so the panel exists by the time the reference binds to it;
// swapping the two members would break this.
StepRunner::StepRunner(ModuleHost& host, std::vector<std::string> driven)
    : own_panel_(std::make_unique<Panel>(host)), panel_(*own_panel_), driven_(std::move(driven)) {}

StepRunner::~StepRunner() = default;

std::vector<std::string> StepRunner::start_driven() {
  std::vector<std::string> now;
  for (const std::string& gauge : driven_) {
    if (panel_.started(gauge) || !runs(gauge)) continue;
    panel_.start(gauge);
    now.push_back(gauge);
  }
  return now;
}

std::vector<std::string> StepRunner::start_for(const Step& step) {
  if (!step.runs_gauges()) return {};
  std::vector<std::string> now = start_driven();
  // A driven gauge was started just above, so this is for one outside driven_: with A and B
  // driven, a step naming C starts A, B, C.
  if (step.names_gauge() && runs(step.gauge) && !panel_.started(step.gauge)) {
    panel_.start(step.gauge);
    now.push_back(step.gauge);
  }
  return now;
}

bool StepRunner::all_run() const {
  if (!stopped_) return true;
  for (const std::string& gauge : panel_.gauge_names())
    if (stopped_(gauge)) return false;
  return true;
}

// The panel runs its own frame only while no gauge is stopped; otherwise the gauges still running
// are stepped by name.
void StepRunner::panel_frame() {
  if (all_run()) return panel_.frame();
  for (const std::string& gauge : panel_.gauge_names())
    if (runs(gauge)) panel_.frame(gauge);
}

bool StepRunner::press(const std::string& gauge, int x, int y) {
  if (!runs(gauge)) return false;
  (void)start_for(Step::click(gauge, x, y));
  return panel_.press(gauge, x, y);
}

void StepRunner::held_frame(const std::string& gauge, int x, int y) {
  (void)start_for(Step::click(gauge, x, y));
  if (all_run()) return panel_.held_frame(gauge, x, y);
  panel_frame();
  // The panel frame comes first, then the press is repeated, and only if the pressed gauge itself
  // still runs.
  if (runs(gauge)) (void)panel_.gauge(gauge).host->repeat_press(gauge, x, y);
}

std::string StepRunner::element_text(const std::string& gauge, uint32_t element) {
  (void)start_for(Step::draw(gauge));
  return panel_.gauge(gauge).host->element_text(gauge, element);
}

double StepRunner::needle_value(const std::string& gauge, uint32_t element) {
  (void)start_for(Step::draw(gauge));
  return panel_.gauge(gauge).host->needle_value(gauge, element);
}

bool StepRunner::run(const Step& s) {
  // Tested before start_for, so a step on a stopped gauge does not start the other driven gauges
  // either.
  if (s.names_gauge() && !runs(s.gauge)) return false;
  (void)start_for(s);
  VariableStore& variables = panel_.simulator().variables();
  switch (s.kind) {
    case Step::Kind::reload:
      // Nothing starts here: gauges wait for the next step that runs one, so `set` steps in
      // between still come before their start.
      panel_.reload();
      return true;
    case Step::Kind::set:
      apply_set(variables, s);
      return true;
    case Step::Kind::frames:
      for (int k = 0; k < s.count; ++k) panel_frame();
      return true;
    case Step::Kind::sweep:
      for (int k = 0; k < s.count; ++k) {
        variables.set_number(s.id, s.sweep_value(k));
        panel_frame();
      }
      return true;
    case Step::Kind::frame:
      panel_.frame(s.gauge);
      return true;
    case Step::Kind::draw:
      (void)panel_.render(s.gauge);
      return true;
    case Step::Kind::restart:
      panel_.restart(s.gauge);
      return true;
    case Step::Kind::click:
      return press_and_hold([&] { return press(s.gauge, s.x, s.y); }, s.hold,
                            [&] { held_frame(s.gauge, s.x, s.y); });
  }
  return true;
}

}  // namespace host

namespace host {

// Presses, sets, draws, restarts and reloads are no frames, so run_frame goes on past them to the
// next piece.
bool PacedSteps::Piece::is_frame() const {
  if (kind != Kind::step) return kind == Kind::held_frame;
  return step.kind == Step::Kind::frames || step.kind == Step::Kind::frame;
}

bool PacedSteps::Piece::run(StepRunner& runner) const {
  switch (kind) {
    case Kind::press: return runner.press(step.gauge, step.x, step.y);
    case Kind::held_frame: runner.held_frame(step.gauge, step.x, step.y); return true;
    case Kind::step: break;
  }
  return runner.run(step);
}

void PacedSteps::advance() {
  ++next_;
  frames_done_ = 0;
  pressed_ = false;
}

// A click held 2 frames takes two calls: press and held frame, then held frame. Held 0, it is
// pressed and the same call goes on to the next step. After `frames 1` with a `set` behind it, the
// first call returns true; the second runs the set, no frame, and returns false.
bool PacedSteps::run_frame(const std::function<bool(const Piece&)>& run) {
  while (!done()) {
    const Step& s = steps_[next_];
    switch (s.kind) {
      case Step::Kind::frames:
        if (frames_done_ >= s.count) break;
        run({Piece::Kind::step, Step::frames(1)});
        if (++frames_done_ >= s.count) advance();
        return !done();
      case Step::Kind::sweep:
        if (frames_done_ >= s.count) break;
        run({Piece::Kind::step, Step::set_number(s.id, s.sweep_value(frames_done_))});
        run({Piece::Kind::step, Step::frames(1)});
        if (++frames_done_ >= s.count) advance();
        return !done();
      case Step::Kind::click: {
        if (!pressed_) {
          // Set before the press runs, so later calls for the same click go straight to its held
          // frames.
          pressed_ = true;
          // A click that no area takes holds no frames, as a click step.
          if (!run({Piece::Kind::press, Step::click(s.gauge, s.x, s.y)})) break;
        }
        if (frames_done_ >= s.hold) break;
        run({Piece::Kind::held_frame, Step::click(s.gauge, s.x, s.y)});
        if (++frames_done_ >= s.hold) advance();
        return !done();
      }
      default: {
        const Piece piece{Piece::Kind::step, s};
        run(piece);
        // Only after the piece has run, so that current() names this step meanwhile.
        advance();
        if (piece.is_frame()) return !done();
        continue;
      }
    }
    advance();  // a step with no frames left
  }
  return false;
}

}  // namespace host
