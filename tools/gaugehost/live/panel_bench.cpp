/*
 * Runs one panel and keeps what is done to it as steps, so that the run can be played back, or
 * rebuilt after a file changes. A tick goes through guarded() to run_frame(), which takes its
 * frame from a playing file, a held button or the plain panel; calls and key events land in the
 * gauge's log, and state() answers with them as JSON. start_variables_ and steps_ belong together,
 * since the steps start from those values. Requests take lock_ and the helpers they call do not,
 * so a new caller of a helper must hold it.
 */
#include "tools/gaugehost/live/panel_bench.h"

#include <algorithm>
#include <sstream>

#include "host/host_error.h"
#include "host/panel_file.h"
#include "host/step_runner.h"
#include "tools/gaugehost/common/cli.h"
#include "tools/gaugehost/common/gauge_inputs.h"
#include "tools/gaugehost/live/step_record.h"

namespace gaugehost {

using host::Step;

// What one gauge did, kept in logs_ by gauge name, so it outlives the panel object that load()
// replaces. key_events is added to from frame to frame, while calls is replaced.
struct PanelBench::GaugeLog {
  KeyEventLog key_events;
  std::vector<host::ServiceCall> calls;  // of its last frame or press
};

namespace {

// A variable as a set step that stores exactly the bytes it holds: as a
// number where the number stores them again, else as the bytes.
Step exact_set(const host::VariableStore& variables, uint32_t id) {
  // The number is tried out in an empty store: if the bytes it leaves there equal those in
  // `variables`, the number is exact enough to print. Otherwise the step carries the raw bytes.
  host::VariableStore again;
  again.set_number(id, variables.number(id));
  if (again.raw(id) == variables.raw(id)) return Step::set_number(id, variables.number(id));
  return Step::set_raw(id, variables.raw(id));
}

}  // namespace

// The panel file goes in first because load() takes files_.front() to be it. A first load that
// fails throws, so a bench that exists has had one good load, and reads_ and size_ hold that
// panel's values even if a later load fails.
PanelBench::PanelBench(const std::string& panel_file) : path_(panel_file) {
  files_.emplace_back().path = panel_file;
  load(host::VariableStore{});
  if (!panel_) throw host::HostError(fault_);
  start_variables_ = variables();
  after_load();
}

// Defined here, where GaugeLog is a complete type, because destroying the logs needs its
// definition.
PanelBench::~PanelBench() = default;

// ----- loading -----

void PanelBench::load(const host::VariableStore& variables) {
  const host::VariableStore kept = variables;  // it may be the panel's own, which goes now
  // Counted before the outcome is known, so a failed load also gets a new number.
  ++loads_;
  fault_.clear();
  panel_.reset();
  for (FollowedFile& file : files_) file.loading();
  try {
    std::unique_ptr<host::Panel> fresh = host::read_panel_file(path_);
    fresh->simulator().variables() = kept;
    // The modules followed are those of this panel file; a file followed
    // already keeps the stamp it had before it was read.
    std::vector<FollowedFile> files{files_.front()};
    for (host::PanelHost* module : fresh->hosts()) {
      const auto known = std::find_if(files_.begin(), files_.end(),
                                      [&](const FollowedFile& f) { return f.path == module->path(); });
      if (known != files_.end()) {
        files.push_back(*known);
      } else {
        files.emplace_back().path = module->path();
        files.back().loading();
      }
    }
    std::vector<uint32_t> reads;
    for (const host::Panel::Placed& p : fresh->gauges())
      for (uint32_t id : variables_read(p.module, p.gauge))
        if (std::find(reads.begin(), reads.end(), id) == reads.end()) reads.push_back(id);
    std::sort(reads.begin(), reads.end());
    // The members are replaced once nothing above can throw any more. If the read fails, files_
    // still lists the modules of the last good load, so a change to one of them is still noticed
    // and leads to another try.
    files_ = std::move(files);
    reads_ = std::move(reads);
    size_ = {fresh->width(), fresh->height()};
    panel_ = std::move(fresh);
  } catch (const std::exception& e) {
    // panel_ is null here, as it was reset above and is filled last. The variables move to
    // stopped_variables_, where variables() finds them until a load succeeds.
    fault_ = e.what();
    stopped_variables_ = kept;
  }
}

// Starts the tally of key events at what each module has already made, so events from loading or
// replaying stay out of the logs. The old entries must go because their keys point to hosts of an
// earlier panel. The frame callback belongs to the panel object and so is set again after a load.
void PanelBench::after_load() {
  key_events_taken_.clear();
  if (!panel_) return;
  for (host::PanelHost* module : panel_->hosts()) {
    module->clear_calls();
    key_events_taken_[module] = module->key_events().size();
  }
  panel_->on_gauge_frame([this](const host::Panel::Placed& p) { take_calls(p); });
}

// let_go() comes before the copy because it applies the sets that waited for the button; copied
// earlier, they would be lost in the load. Those sets need no steps of their own, since the copy
// becomes the new start.
void PanelBench::start_afresh() {
  let_go();
  stop_play();
  const host::VariableStore now = variables();
  load(now);
  start_variables_ = now;
  steps_.clear();
  after_load();
}

// Rebuilds the gauges' inner state on the changed files by replaying steps_ from start_variables_.
// Both are left as they are, so if this load fails, the next change can replay the same run. The
// frame callback is set after the replay, which therefore leaves nothing in the logs and does not
// count in frames_.
void PanelBench::follow() {
  let_go();
  stop_play();
  const host::VariableStore now = variables();
  load(start_variables_);
  if (panel_) {
    guarded([&] {
      host::StepRunner runner(*panel_);
      for (const Step& s : steps_) runner.run(s);
    });
  }
  // The steps set the variables as they were when each was recorded; they
  // are put back as they stand now.
  variables() = now;
  after_load();
}

// The reference may point into the panel and ends with it, so a caller about to load copies the
// store first. With no panel it is the kept copy: sets still work and carry over into the next
// load.
host::VariableStore& PanelBench::variables() {
  return panel_ ? panel_->simulator().variables() : stopped_variables_;
}

// Skips the work when there is no panel or a fault already stands, so one fault halts the panel
// until a load clears it. A HostError becomes the fault; other exceptions, such as the one a wrong
// gauge name raises in placed(), are not turned into a fault here unless they derive from
// HostError.
template <typename Work>
void PanelBench::guarded(Work&& work) {
  if (!panel_ || !fault_.empty()) return;
  try {
    work();
  } catch (const host::HostError& e) {
    fault_ = e.what();
    let_go();
    stop_play();
  }
}

// ----- what runs, and what is recorded of it -----

void PanelBench::run_frame() {
  // Stamped before the work, so the interval in tick() runs from start to start and the time a
  // frame takes does not add to it.
  last_frame_ = Clock::now();
  ++frames_;
  if (playing_) {
    // A piece that throws unwinds out of the player first; guarded() resets playing_ afterwards,
    // so the player is not destroyed while it runs.
    if (!playing_->run_frame([this](const PacedSteps::Piece& piece) { return run_piece(piece); })) stop_play();
    return;
  }
  if (button_.lease_ended(last_frame_)) let_go();
  if (button_.down()) {
    held_frame();
  } else {
    frame_of_panel();
  }
}

// Clears the modules' calls first so that the logs show this frame's alone; the callback from
// after_load() collects them gauge by gauge. The step is added after the frame, so a frame that
// throws is not recorded.
void PanelBench::frame_of_panel() {
  for (host::PanelHost* module : panel_->hosts()) module->clear_calls();
  panel_->frame();
  append_frame(steps_);
}

// Takes x and y on the gauge's face, not on the panel. The click is recorded with its hold still
// to be counted, and held_frame() counts it up.
bool PanelBench::press_gauge(const std::string& gauge, int x, int y) {
  const host::Panel::Placed& p = placed(gauge);
  p.host->clear_calls();
  // Recorded even if no click area takes it: a press on a gauge not
  // started yet starts it.
  steps_.push_back(Step::click(gauge, x, y));
  const bool taken = panel_->press(gauge, x, y);
  take_calls(p);
  return taken;
}

void PanelBench::held_frame() {
  Step& click = steps_.back();  // nothing is recorded while the button is down but its frames
  const host::Panel::Placed& p = placed(click.gauge);
  for (host::PanelHost* module : panel_->hosts()) module->clear_calls();
  panel_->held_frame(click.gauge, click.x, click.y);
  take_calls(p, true);  // the repeat's calls and key events after the frame's
  // The hold grows in place: a button held for 5 frames is one click step with hold 5, not five
  // steps. let_go() may append waiting sets to steps_ and move its storage, so `click` must not be
  // used after this line.
  if (++click.hold >= host::max_step_hold) let_go();
}

void PanelBench::set_and_record(const Step& set) {
  // A set while the button is down waits for it to come up: a click step
  // holds its button through all its frames, so a set in between would
  // play back after them.
  if (button_.down()) {
    append_set(sets_while_held_, set);
    return;
  }
  // Takes effect at once, also when no panel is loaded.
  host::apply_set(variables(), set);
  append_set(steps_, set);
}

// Recorded after it ran, so a step that throws leaves no trace in steps_. A reload step needs
// after_load() again for the event tally and the frame callback.
void PanelBench::run_and_record(const Step& step) {
  host::StepRunner(*panel_).run(step);
  steps_.push_back(step);
  if (step.kind == Step::Kind::reload) after_load();
}

// Runs a played piece through the same recording helpers as a person's actions. The result matters
// for a press, where it decides whether held frames follow. button_ is up during play, since
// play() lets it go and press() refuses, so a played set is not held back.
bool PanelBench::run_piece(const PacedSteps::Piece& piece) {
  switch (piece.kind) {
    case PacedSteps::Piece::Kind::press:
      return press_gauge(piece.step.gauge, piece.step.x, piece.step.y);
    case PacedSteps::Piece::Kind::held_frame:
      held_frame();
      return true;
    case PacedSteps::Piece::Kind::step:
      break;
  }
  if (piece.step.kind == Step::Kind::set) {
    set_and_record(piece.step);
  } else if (piece.step.kind == Step::Kind::frames) {
    for (int k = 0; k < piece.step.count; ++k) frame_of_panel();
  } else {
    run_and_record(piece.step);
  }
  return true;
}

// The button must come up first: set_and_record() would otherwise put the sets straight back in
// the queue. They land in steps_ after the click they waited for. With no button down the queue is
// empty and nothing is recorded.
void PanelBench::let_go() {
  button_.let_go();
  const std::vector<Step> sets = std::move(sets_while_held_);
  sets_while_held_.clear();
  for (const Step& s : sets) set_and_record(s);
}

void PanelBench::stop_play() { playing_.reset(); }

// Moves the module's calls into the gauge's log and clears them, so another gauge of the same
// module does not get them too. Key events stay in the host's list and are counted instead: with 3
// taken and 5 in the list, entries 3 and 4 are added and the count becomes 5.
void PanelBench::take_calls(const host::Panel::Placed& p, bool append) {
  GaugeLog& log = logs_[p.gauge];
  if (!append) log.calls.clear();
  log.calls.insert(log.calls.end(), p.host->calls().begin(), p.host->calls().end());
  p.host->clear_calls();
  const std::vector<host::KeyEvent>& events = p.host->key_events();
  size_t& taken = key_events_taken_[p.host];
  for (size_t i = taken; i < events.size(); ++i) log.key_events.add(frames_, events[i]);
  taken = events.size();
}

// ----- answers -----

const host::Panel::Placed& PanelBench::placed(const std::string& gauge) {
  // Needs a loaded panel; callers check panel_ first or run inside guarded().
  try {
    return panel_->gauge(gauge);
  } catch (const host::HostError& e) {
    throw BenchError(404, e.what());
  }
}

// An empty name means that no gauge was asked for. Without a panel a name cannot be checked and is
// let through, so a page can still get the fault in its answer.
void PanelBench::check_gauge(const std::string& gauge) {
  if (panel_ && !gauge.empty()) placed(gauge);
}

bool PanelBench::on_panel(const std::string& gauge) const {
  return panel_ && panel_->find(gauge);
}

Json PanelBench::fault_or_null() const { return fault_.empty() ? Json(nullptr) : Json(fault_); }

// Opens with a set for each variable the gauges read, at its starting value, so the file does not
// depend on what the variables hold when it is played.
std::string PanelBench::steps_file() const {
  std::vector<Step> steps;
  for (uint32_t id : reads_) steps.push_back(exact_set(start_variables_, id));
  steps.insert(steps.end(), steps_.begin(), steps_.end());
  return "# recorded on the live bench; plays on " + file_name(path_) + ": gaugehost play " + file_name(path_) +
         " FILE\n# the variables at the start\n" + host::print_steps(steps);
}

std::string PanelBench::state(const std::string& gauge, uint64_t have_picture, Json extra) {
  const bool all_started =
      panel_ && std::all_of(panel_->gauges().begin(), panel_->gauges().end(),
                            [&](const host::Panel::Placed& p) { return panel_->started(p.gauge); });
  // Drawing starts no gauge: a gauge starts where the steps say.
  if (all_started) guarded([&] { picture_.update(panel_->render()); });
  Json variables = Json::array();
  for (uint32_t id : reads_) variables.push_back({{"id", id}, {"value", number(this->variables().number(id))}});
  // Built after the drawing above, so a fault raised by render() is already in this answer.
  Json answer = {{"load", loads_},
                 {"frame", frames_},
                 {"fault", fault_or_null()},
                 {"held", button_.down()},
                 {"recording", recording_},
                 {"recorded", !recorded_.empty()},
                 {"playing", playing_ ? Json{{"step", playing_->step()}, {"steps", playing_->steps()}} : Json(nullptr)},
                 {"picture", picture_.answer(have_picture)},
                 {"variables", variables},
                 {"gauge", nullptr}};
  // A gauge that a reload took off the panel leaves "gauge" null instead of failing the request.
  if (on_panel(gauge)) {
    const host::Panel::Placed& p = placed(gauge);
    const bool started = panel_->started(gauge);
    Json calls = Json::array();
    for (const host::ServiceCall& call : logs_[gauge].calls) calls.push_back(describe_call(*p.host, call));
    answer["gauge"] = gauge;
    answer["chain"] = chain_json(*p.host, gauge, [&](uint32_t element) {
      std::optional<std::string> text;
      if (started) guarded([&] { text = p.host->element_text(gauge, element); });
      return text;
    });
    answer["keyEvents"] = logs_[gauge].key_events.answer();
    answer["calls"] = calls;
  }
  answer.update(extra);
  return answer.dump();
}

// ----- requests -----

std::string PanelBench::panel() {
  std::lock_guard<std::mutex> hold(lock_);
  Json gauges = Json::array();
  // The loop runs over its own copy of the list, which is empty when no panel is loaded; width,
  // height and variables then come from the last good load.
  for (const host::Panel::Placed& p : panel_ ? panel_->gauges() : std::vector<host::Panel::Placed>{}) {
    gauges.push_back({{"gauge", p.gauge}, {"file", file_name(p.module)}, {"version", p.host->gauge_version(p.gauge)},
                      {"x", p.x}, {"y", p.y}, {"width", p.width}, {"height", p.height},
                      {"faceWidth", p.face_width}, {"faceHeight", p.face_height},
                      {"areas", click_areas_json(*p.host, p.gauge)}});
  }
  Json variables = Json::array();
  for (uint32_t id : reads_) variables.push_back(variable_json(id));
  return Json{{"file", file_name(path_)},
                      {"load", loads_},
                      {"fault", fault_or_null()},
                      {"width", size_.first},
                      {"height", size_.second},
                      {"gauges", gauges},
                      {"variables", variables}}.dump();
}

std::string PanelBench::tick(const std::string& gauge, std::optional<std::pair<uint32_t, double>> set, bool held,
                             uint64_t have_picture) {
  std::lock_guard<std::mutex> hold(lock_);
  check_gauge(gauge);
  // The set goes in before the frame so that the frame already sees it, unless a held button makes
  // it wait.
  if (set) {
    if (playing_) throw BenchError(409, "a steps file is playing: Stop it before setting a variable");
    set_and_record(Step::set_number(set->first, set->second));
  }
  // Renewed before run_frame() looks at the lease, so this tick's own hold counts.
  if (held) button_.renew();
  // Ticks that come sooner run no frame, so several pages ticking at once do not speed the panel
  // up.
  if (Clock::now() - last_frame_ >= frame_interval) guarded([&] { run_frame(); });
  return state(gauge, have_picture);
}

std::string PanelBench::set_variable(const std::string& gauge, uint32_t id, double value) {
  std::lock_guard<std::mutex> hold(lock_);
  check_gauge(gauge);
  if (playing_) throw BenchError(409, "a steps file is playing: Stop it before setting a variable");
  set_and_record(Step::set_number(id, value));
  return state(gauge, 0);
}

std::string PanelBench::press(int x, int y, std::optional<uint64_t> click) {
  std::lock_guard<std::mutex> hold(lock_);
  if (playing_) throw BenchError(409, "a steps file is playing: Stop it before clicking");
  Json pressed = {{"pressed", nullptr}};
  if (!panel_ || !fault_.empty()) return state("", 0, pressed);
  // Pixels count from 0: on a panel 800 wide, x runs from 0 to 799.
  if (x < 0 || y < 0 || x >= panel_->width() || y >= panel_->height())
    throw BenchError(400, "pixel " + std::to_string(x) + "," + std::to_string(y) + " lies outside the " +
                              std::to_string(panel_->width()) + " x " + std::to_string(panel_->height()) + " panel");
  const host::Panel::Placed* under = panel_->gauge_at(x, y);
  // Its release came first: the press is still made, and let go at once.
  const bool released = button_.released_before_press(click);
  if (!under) return state("", 0, pressed);
  const std::string gauge = under->gauge;
  // Plain locals: the lambda below may not capture structured bindings
  // (clang before 16).
  const std::pair<int, int> face = host::Panel::face_point(*under, x, y);
  const int face_x = face.first, face_y = face.second;
  // Ends an earlier click before the new one is recorded, so its waiting sets come between the two
  // and steps_.back() is the new click when held_frame() needs it.
  let_go();
  guarded([&] {
    // press_gauge() stands first in the condition, so the press is made even when its release has
    // already come. The button then stays up and the click keeps the hold it was recorded with.
    if (press_gauge(gauge, face_x, face_y) && !released) button_.press(face_x, face_y, click);
  });
  // Names the gauge under the pixel, even if none of its click areas took the press.
  pressed["pressed"] = gauge;
  return state(gauge, 0, pressed);
}

std::string PanelBench::release(const std::string& gauge, std::optional<uint64_t> click) {
  std::lock_guard<std::mutex> hold(lock_);
  check_gauge(gauge);
  // When button_ does not accept the release for this click, the hold and the waiting sets stay as
  // they are.
  if (button_.release(click)) let_go();
  return state(gauge, 0);
}

std::string PanelBench::reload(const std::string& gauge) {
  std::lock_guard<std::mutex> hold(lock_);
  if (recording_) {
    // The recording goes on: the reload is one of its steps.
    let_go();
    stop_play();
    const host::VariableStore now = variables();
    load(now);
    // start_variables_ and the earlier steps stay, unlike in start_afresh(), so the recording
    // still begins where Record began.
    steps_.push_back(Step::reload());
    after_load();
  } else {
    start_afresh();
  }
  return state(gauge, 0);
}

std::string PanelBench::record(const std::string& gauge) {
  std::lock_guard<std::mutex> hold(lock_);
  check_gauge(gauge);
  // The panel is loaded anew so that the recording starts from a state its opening sets can bring
  // back.
  start_afresh();
  recording_ = true;
  return state(gauge, 0);
}

std::string PanelBench::stop(const std::string& gauge) {
  std::lock_guard<std::mutex> hold(lock_);
  check_gauge(gauge);
  Json extra = Json::object();
  if (recording_) {
    // Puts waiting sets into steps_ before the file is written; later they would miss it.
    let_go();
    recording_ = false;
    recorded_ = steps_file();
    extra["steps"] = recorded_;
  }
  stop_play();
  return state(gauge, 0, extra);
}

std::string PanelBench::recording() {
  std::lock_guard<std::mutex> hold(lock_);
  if (recorded_.empty()) throw BenchError(404, "nothing recorded yet: Record, then Stop");
  // The text of the last Stop; a newer recording under way does not change it until it is stopped.
  return recorded_;
}

std::string PanelBench::play(const std::string& gauge, const std::string& text, const std::string& name) {
  std::lock_guard<std::mutex> hold(lock_);
  check_gauge(gauge);
  if (recording_) throw BenchError(409, "a recording is under way: Stop it before Play");
  // The whole text is parsed and its gauge names are looked up before start_afresh(), so a refused
  // file leaves the panel and its steps untouched.
  std::vector<Step> steps;
  try {
    std::istringstream in(text);
    steps = host::parse_steps(in, name);
  } catch (const host::HostError& e) {
    throw BenchError(400, e.what());
  }
  if (panel_) {
    for (const Step& s : steps) {
      if (!s.names_gauge()) continue;
      try {
        panel_->gauge(s.gauge);
      } catch (const host::HostError& e) {
        throw BenchError(400, name + ": " + e.what());
      }
    }
  }
  start_afresh();
  // Follows start_afresh(), which would otherwise stop this play too. No frame runs here; the
  // first comes with a later run_frame().
  if (panel_) playing_.emplace(std::move(steps));
  return state(gauge, 0);
}

bool PanelBench::follow_files() {
  std::lock_guard<std::mutex> hold(lock_);
  bool waiting = false, changed = false;
  for (FollowedFile& file : files_) {
    switch (file.check()) {
      case FollowedFile::Check::same: break;
      case FollowedFile::Check::settling: waiting = true; break;
      case FollowedFile::Check::changed: changed = true; break;
    }
  }
  // Waits until no file is settling, so that a panel file and its module saved together are not
  // loaded half written. If one has changed while another settles, nothing loads and the answer is
  // true.
  if (changed && !waiting) follow();
  return waiting;
}

}  // namespace gaugehost
