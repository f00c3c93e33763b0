#include "tools/gaugehost/live/live_bench.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/base/host_error.h"
#include "host/base/printable.h"
#include "host/base/rect.h"
#include "host/draw/gauge_pictures.h"
#include "host/panel/modules_side_by_side.h"
#include "host/panel/panel_file.h"
#include "host/sim/sim_variables.h"
#include "tools/gaugehost/common/variables_read.h"
#include "tools/gaugehost/common/shell_word.h"

namespace gaugehost {

using host::Step;
using Piece = host::PacedSteps::Piece;

struct LiveBench::GaugeLog {
  KeyEventLog key_events;
  std::vector<host::ServiceCall> calls;  // of its last frame or press
};

// A panel made outside the lock: loaded and run through the steps, with
// the modules that faulted meanwhile; or why the files will not load.
struct LiveBench::Built {
  std::unique_ptr<host::Panel> panel;
  std::map<std::string, std::string> faults;
  std::string error;
  PanelReads reads;  // the variables its gauges read
  std::optional<host::FeedConfig> feed;  // the panel file's feed
  // The panel's gauges differ (a panel file or a build changed them): it
  // starts afresh instead, over the variables as they stood.
  bool afresh = false;
};

namespace {

// A variable as a set step that stores exactly the bytes it holds: as a
// number where the number, written and read again, stores them again (not
// an integer variable's bytes above the integer, nor a NaN's payload),
// else as the bytes.
Step exact_set(const host::VariableStore& variables, uint32_t id) {
  const Step number = Step::set_number(id, variables.number(id));
  std::string error;
  const std::optional<Step> read = host::parse_step(host::print_step(number), error);
  host::VariableStore again;
  if (read) host::apply_set(again, *read);
  if (read && again.raw(id) == variables.raw(id)) return number;
  return Step::set_raw(id, variables.raw(id));
}

// The module file a fault of the panel comes from: the one its message
// names (the host names the file first), else that of the gauge being run;
// empty if neither tells.
std::string blamed_module(host::Panel& panel, const std::string& reason, const std::string& gauge) {
  for (const host::ModuleHost* module : panel.hosts())
    if (reason.starts_with(module->path() + ":")) return module->path();
  if (const host::Panel::Placed* placed = gauge.empty() ? nullptr : panel.find(gauge)) return placed->module;
  for (const host::ModuleHost* module : panel.hosts())
    if (reason.find(file_name(module->path())) != std::string::npos) return module->path();
  return "";
}

// Whether the gauge's module is stopped, by `faults` (why each stopped
// module stopped, by its file). A gauge the panel lacks is not: the panel
// refuses it.
bool stopped_in(const host::Panel& panel, const std::map<std::string, std::string>& faults,
                const std::string& gauge) {
  const host::Panel::Placed* p = panel.find(gauge);
  return p && faults.contains(p->module);
}

// Every variable the panel's gauges read, in order. Each module is searched
// in a scratch host of its own: slow enough to be done outside the lock.
PanelReads panel_reads(const host::Panel& panel) {
  PanelReads reads;
  for (const std::string& gauge : panel.gauge_names()) {
    const host::Panel::Placed* p = panel.find(gauge);
    std::vector<uint32_t>& of_gauge = reads.of_gauge[gauge];
    of_gauge = variables_read(p->module, p->gauge);
    for (uint32_t id : of_gauge)
      if (std::find(reads.all.begin(), reads.all.end(), id) == reads.all.end()) reads.all.push_back(id);
  }
  std::sort(reads.all.begin(), reads.all.end());
  return reads;
}

// The steps of a panel's track that concern one gauge of a module served
// alone, for `gaugehost render MODULE GAUGE --steps`: the sets and the
// frames of every gauge, and what was done to that gauge; a click on
// another gauge leaves the frames it was held.
std::vector<Step> steps_of_gauge(const std::vector<Step>& steps, const std::string& gauge) {
  std::vector<Step> kept;
  for (const Step& s : steps) {
    if (!s.names_gauge() || s.gauge == gauge) {
      kept.push_back(s);
    } else if (s.kind == Step::Kind::click) {
      for (int k = 0; k < s.hold; ++k) append_frame(kept);
    }
  }
  return kept;
}

}  // namespace

LiveBench::LiveBench(const std::vector<std::string>& files, std::chrono::microseconds pace)
    : recordings_folder_(std::filesystem::current_path().string()), pace_(pace) {
  if (files.size() == 1 && host::is_panel_file(files.front())) {
    panel_file_ = files.front();
    files_.emplace_back().path = panel_file_;
  } else {
    modules_ = files;
  }
  for (const std::string& module : modules_) files_.emplace_back().path = module;
  for (FollowedFile& file : files_) file.loading();
  std::optional<host::FeedConfig> feed;
  std::unique_ptr<host::Panel> panel = make_panel(&feed);
  PanelReads reads = panel_reads(*panel);
  adopt(std::move(panel), std::move(reads));
  track_.start = panel_->simulator().variables();
  use_feed(feed);
  // A bench that cannot listen for its feed does not start.
  if (!feed_error_.empty()) throw host::HostError(feed_error_);
}

LiveBench::~LiveBench() {
  // However the bench ends, a recording under way is completed.
  try {
    (void)finish_recording();
  } catch (const std::exception& e) {
    tell(e.what());
  }
}

// ----- loading -----

std::unique_ptr<host::Panel> LiveBench::make_panel(std::optional<host::FeedConfig>* feed) const {
  return panel_file_.empty() ? host::modules_side_by_side(modules_) : host::read_panel_file(panel_file_, feed);
}

void LiveBench::use_feed(const std::optional<host::FeedConfig>& config) {
  if (!config) {
    feed_.reset();
    feed_socket_.reset();
    feed_error_.clear();
    return;
  }
  if (feed_ && feed_->config() == *config && feed_socket_) return;
  feed_socket_.reset();  // the old socket lets go of its port first
  feed_.emplace(*config);
  try {
    feed_socket_ = std::make_unique<FeedSocket>(*config);
    feed_error_.clear();
  } catch (const host::HostError& e) {
    feed_error_ = e.what();
  }
}

void LiveBench::feed_frame() {
  if (!feed_) return;
  // Key events taken every frame, so that a play's knobs are not sent
  // back once it ends.
  const std::optional<std::string> reply = feed_->reply(panel_->simulator(), last_frame_);
  if (!feed_socket_) return;
  if (reply && !playing_) feed_socket_->send(*reply);
  feed_socket_->receive(*feed_, last_frame_);
  if (playing_) return;
  for (const host::VariableSet& set : feed_->sets(panel_->simulator().variables(), last_frame_))
    set_and_record(Step::set_number(set.id, set.value));
}

void LiveBench::adopt(std::unique_ptr<host::Panel> panel, PanelReads reads) {
  panel_ = std::move(panel);
  runner_ = std::make_unique<host::StepRunner>(*panel_);
  runner_->spare([this](const std::string& gauge) { return stopped_in(*panel_, module_faults_, gauge); });
  ++loads_;
  fault_.clear();
  // The files followed are the panel file and the modules of this panel; a
  // file followed already keeps the stamp it had before it was read.
  std::vector<FollowedFile> files;
  if (!panel_file_.empty()) files.push_back(files_.front());
  for (const host::ModuleHost* module : panel_->hosts()) {
    const auto known = std::find_if(files_.begin(), files_.end(),
                                    [&](const FollowedFile& f) { return f.path == module->path(); });
    if (known != files_.end()) {
      files.push_back(*known);
    } else {
      files.emplace_back().path = module->path();
      files.back().loading();
    }
  }
  files_ = std::move(files);
  reads_ = std::move(reads.all);
  gauge_reads_ = std::move(reads.of_gauge);
  after_load();
  layout_loaded();
}

void LiveBench::after_load() {
  for (host::ModuleHost* module : panel_->hosts()) {
    module->clear_calls();
    module->clear_key_events();
  }
  panel_->on_gauge_frame([this](const host::Panel::Placed& p) { take_calls(p); });
}

void LiveBench::start_afresh() {
  let_go();
  stop_play();
  const host::VariableStore now = panel_->simulator().variables();
  std::vector<std::string> changed;
  for (FollowedFile& file : files_) {
    if (file_stamp(file.path) != file.loaded) changed.push_back(file.path);
    file.loading();
  }
  std::unique_ptr<host::Panel> fresh;
  std::optional<host::FeedConfig> feed;
  try {
    fresh = make_panel(&feed);
  } catch (const host::HostError& e) {
    ++loads_;
    stop_for_load(e.what(), changed);
    return;
  }
  fresh->simulator().variables() = now;
  PanelReads reads = panel_reads(*fresh);
  adopt(std::move(fresh), std::move(reads));
  rebuilt_.clear();
  use_feed(feed);
  module_faults_.clear();
  track_ = StepTrack{now, {}, 0};
  half_track_.reset();
}

LiveBench::Built LiveBench::build(const StepTrack& track, const host::VariableStore& now,
                                  const std::vector<std::string>& gauges) const {
  Built built;
  // Each module that faults is stopped, and the steps run again from the
  // start without it: at most once a module.
  for (;;) {
    try {
      built.panel = make_panel(&built.feed);
    } catch (const host::HostError& e) {
      built.panel.reset();
      built.error = e.what();
      return built;
    }
    host::Panel& panel = *built.panel;
    built.reads = panel_reads(panel);
    if (panel.gauge_names() != gauges) {
      panel.simulator().variables() = now;
      built.afresh = true;
      return built;
    }
    panel.simulator().variables() = track.start;
    host::StepRunner runner(panel);
    runner.spare([&](const std::string& gauge) { return stopped_in(panel, built.faults, gauge); });
    host::PacedSteps paced(track.steps);
    Piece at{Piece::Kind::step, Step::frames(0)};
    try {
      while (paced.run_frame([&](const Piece& piece) {
        at = piece;
        return piece.run(runner);
      })) {
      }
      // Drawn once here, so that the first picture under the lock finds
      // the bitmaps decoded (a fault shows again when the bench draws).
      if (built.faults.empty()) (void)panel.render();
      return built;
    } catch (const host::HostError& e) {
      std::string module = blamed_module(panel, e.what(), at.step.gauge);
      if (module.empty() || built.faults.contains(module)) {
        for (const host::ModuleHost* m : panel.hosts()) built.faults.emplace(m->path(), e.what());
        return built;
      }
      built.faults[module] = e.what();
    }
  }
}

std::unique_ptr<host::Panel> LiveBench::rebuild(std::unique_lock<std::mutex>& hold,
                                                const std::vector<std::string>& changed) {
  const uint64_t load = loads_;
  const StepTrack track = track_;
  const host::VariableStore now = panel_->simulator().variables();
  // A changed panel file may place other gauges: it starts afresh.
  const bool panel_file_changed = std::find(changed.begin(), changed.end(), panel_file_) != changed.end();
  const std::vector<std::string> gauges = panel_file_changed ? std::vector<std::string>{} : panel_->gauge_names();
  std::vector<FollowedFile> files = files_;
  for (FollowedFile& file : files) file.loading();
  rebuilding_ = true;
  since_rebuild_.clear();
  hold.unlock();
  Built built = build(track, now, gauges);
  hold.lock();
  // What the live panel ran meanwhile runs on the new one too: outside the
  // lock while it is more than a few pieces, the rest under it.
  const auto catch_up = [&](const std::vector<std::pair<Piece, bool>>& pieces) {
    if (!built.panel || built.afresh) return;
    host::Panel& panel = *built.panel;
    host::StepRunner runner(panel);
    runner.spare([&](const std::string& gauge) { return stopped_in(panel, built.faults, gauge); });
    for (const auto& [piece, taken] : pieces) {
      try {
        (void)piece.run(runner);
      } catch (const host::HostError& e) {
        const std::string module = blamed_module(panel, e.what(), piece.step.gauge);
        for (const host::ModuleHost* m : panel.hosts())
          if (module.empty() || m->path() == module) built.faults.emplace(m->path(), e.what());
      }
    }
  };
  constexpr size_t run_under_lock = 4;
  while (loads_ == load && since_rebuild_.size() > run_under_lock) {
    const std::vector<std::pair<Piece, bool>> pieces = std::move(since_rebuild_);
    since_rebuild_.clear();
    hold.unlock();
    catch_up(pieces);
    hold.lock();
  }
  rebuilding_ = false;
  if (loads_ != load) return {};  // loaded afresh meanwhile: this panel is out of date
  catch_up(since_rebuild_);
  since_rebuild_.clear();
  files_ = std::move(files);
  if (!built.panel) {
    ++loads_;
    stop_for_load(built.error, changed);
    let_go();
    return {};
  }
  if (built.afresh) {
    let_go();
    stop_play();
  }
  // The steps set the variables as they were when each ran; they are put
  // back as they stand now.
  built.panel->simulator().variables() = panel_->simulator().variables();
  std::unique_ptr<host::Panel> old = std::move(panel_);
  adopt(std::move(built.panel), std::move(built.reads));
  rebuilt_.clear();
  for (const std::string& path : changed) rebuilt_.push_back(file_name(path));
  rebuilt_load_ = loads_;
  use_feed(built.feed);
  module_faults_ = std::move(built.faults);
  if (built.afresh) {
    track_ = StepTrack{panel_->simulator().variables(), {}, 0};
    half_track_.reset();
  }
  if (button_.down() && !running(held_gauge_)) let_go();
  return old;
}

// ----- faults -----

void LiveBench::stop_for_load(const std::string& reason, const std::vector<std::string>& changed) {
  // A module file changed that will not load stops its module; anything
  // else is the panel file's (the panel goes on as it was, with the
  // reason). The panel's own file changed, it is to blame.
  std::vector<std::string> modules;
  for (const std::string& path : changed)
    if (path != panel_file_) modules.push_back(path);
  std::string module;
  if (modules.size() == changed.size()) {
    for (const std::string& path : modules)
      if (reason.find(file_name(path)) != std::string::npos) module = path;
    if (module.empty() && modules.size() == 1) module = modules.front();
  }
  if (module.empty()) {
    fault_ = reason;
  } else {
    module_faults_[module] = reason;
  }
}

template <typename Work>
void LiveBench::guarded(Work&& work, const std::string& gauge) {
  try {
    work();
  } catch (const host::HostError& e) {
    fault(e, gauge);
  }
}

void LiveBench::fault(const host::HostError& e, const std::string& gauge) {
  // A fault while a file plays names the step it came at, as the
  // commands that run a file do.
  std::string reason = e.what();
  if (playing_ && !playing_->done()) reason = host::step_place(playing_name_, playing_->current()) + ": " + reason;
  stop_module(blamed_module(*panel_, e.what(), gauge), reason);
}

void LiveBench::stop_module(const std::string& module, const std::string& reason) {
  for (const host::ModuleHost* m : panel_->hosts())
    if (module.empty() || m->path() == module) module_faults_.emplace(m->path(), reason);
  if (button_.down() && !running(held_gauge_)) {
    button_.let_go();
    sets_while_held_.clear();
  }
}

bool LiveBench::running(const std::string& gauge) const {
  const host::Panel::Placed* p = panel_->find(gauge);
  return p && !module_faults_.contains(p->module);
}

// ----- what runs, and what is written down of it -----

void LiveBench::run_frame() {
  last_frame_ = Clock::now();
  ++frames_;
  if (recording_ && last_frame_ - recording_->flushed >= recording_flush_interval) flush_recording();
  // The rate as of each whole second: the state changes once a second for it.
  const auto measured = last_frame_ - rate_since_;
  if (measured >= std::chrono::seconds(1)) {
    if (rate_frames_ != 0)
      rate_ = std::round(double(frames_ - rate_frames_) / std::chrono::duration<double>(measured).count() * 10) / 10;
    rate_frames_ = frames_;
    rate_since_ = last_frame_;
  }
  feed_frame();
  if (playing_) {
    const bool more = playing_->run_frame([this](const Piece& piece) { return run_piece(piece); });
    // A fault ends the play: the steps after it would not mean what they say.
    if (!more || !all_running()) stop_play();
    return;
  }
  if (button_.lease_ended(last_frame_)) let_go();
  if (!sweeping_) return live_frame();
  // The sweep's pieces: its set, then its frame, which is the live frame.
  const bool more = sweeping_->paced.run_frame([this](const Piece& piece) {
    if (piece.is_frame()) {
      live_frame();
    } else {
      set_and_record(piece.step);
    }
    return true;
  });
  if (more) return;
  if (sweeping_->bounce) {
    sweeping_->paced = host::PacedSteps(sweeping_->steps);
  } else {
    sweeping_.reset();
  }
}

void LiveBench::live_frame() {
  if (button_.down()) {
    run_piece({Piece::Kind::held_frame, Step::click(held_gauge_, button_.x(), button_.y())});
  } else {
    run_piece({Piece::Kind::step, Step::frames(1)});
  }
}

bool LiveBench::run_piece(const Piece& piece) {
  bool taken = false;
  guarded([&] { taken = piece.run(*runner_); },
          piece.step.gauge);
  record_piece(piece, taken);
  if (piece.kind == Piece::Kind::step && piece.step.kind == Step::Kind::reload) {
    module_faults_.clear();
    after_load();
  }
  return taken;
}

void LiveBench::record_piece(const Piece& piece, bool taken) {
  const auto add = [&](StepTrack& track) {
    switch (piece.kind) {
      case Piece::Kind::press:
        // Written down even if no click area takes it: a press on a gauge
        // not started yet starts it.
        track.add(Step::click(piece.step.gauge, piece.step.x, piece.step.y));
        return;
      case Piece::Kind::held_frame:
        if (!track.steps.empty() && track.steps.back().kind == Step::Kind::click) {
          track.add_held_frame();
        } else {
          track.add_frame();
        }
        return;
      case Piece::Kind::step:
        break;
    }
    if (piece.step.kind == Step::Kind::set) {
      track.add_set(piece.step);
    } else if (piece.step.kind == Step::Kind::frames && piece.step.count == 1) {
      track.add_frame();
    } else {
      track.add(piece.step);
    }
  };
  add(track_);
  if (half_track_) add(*half_track_);
  if (recording_) add(recording_->track);
  if (rebuilding_) since_rebuild_.emplace_back(piece, taken);

  // The steps kept to follow a rebuild stay a bounded stretch: half-way to
  // the bound a second track starts, which replaces the first at the bound.
  // Never while the button is down, so that a track's held frames follow
  // its click.
  if (button_.down()) return;
  const auto reached = [](const StepTrack& t, long long frames, size_t steps) {
    return t.frames >= frames || t.steps.size() >= steps;
  };
  if (!half_track_ && reached(track_, replayed_frames / 2, replayed_steps / 2))
    half_track_ = StepTrack{panel_->simulator().variables(), {}, 0};
  if (half_track_ && reached(track_, replayed_frames, replayed_steps)) {
    track_ = std::move(*half_track_);
    half_track_.reset();
  }
  if (recording_ && (recording_->track.frames >= recorded_frames || recording_->steps() >= recorded_steps))
    end_recording("# the recording ended by itself at its limit of " + std::to_string(recorded_frames) +
                  " frames or " + std::to_string(recorded_steps) + " steps\n");
}

void LiveBench::set_and_record(const Step& set) {
  // A set while the button is down waits for it to come up: a click step
  // holds its button through all its frames, so a set in between would
  // play back after them.
  if (button_.down()) {
    append_set(sets_while_held_, set);
    return;
  }
  run_piece({Piece::Kind::step, set});
}

void LiveBench::let_go() {
  if (button_.down()) {
    settle_click(track_.steps, held_repeats_);
    if (half_track_) settle_click(half_track_->steps, held_repeats_);
    if (recording_) settle_click(recording_->track.steps, held_repeats_);
  }
  button_.let_go();
  const std::vector<Step> sets = std::move(sets_while_held_);
  sets_while_held_.clear();
  for (const Step& s : sets) set_and_record(s);
}

void LiveBench::stop_play() { playing_.reset(); }

void LiveBench::take_calls(const host::Panel::Placed& p, bool append) {
  GaugeLog& log = logs_[p.gauge];
  if (!append) log.calls.clear();
  log.calls.insert(log.calls.end(), p.host->calls().begin(), p.host->calls().end());
  p.host->clear_calls();
  // Taken as they come and forgotten by the host, so that its list stays
  // short however long the bench runs.
  for (const host::KeyEvent& event : p.host->key_events()) log.key_events.add(frames_, event);
  p.host->clear_key_events();
}

// ----- answers -----

const host::Panel::Placed& LiveBench::placed(const std::string& gauge) {
  try {
    return panel_->gauge(gauge);
  } catch (const host::HostError& e) {
    throw LiveError(404, e.what());
  }
}

void LiveBench::check_gauge(const std::string& gauge) {
  if (!gauge.empty()) placed(gauge);
}

std::string LiveBench::steps_file(const StepTrack& track, const std::string& heading) const {
  std::vector<Step> steps;
  for (uint32_t id : reads_) steps.push_back(exact_set(track.start, id));
  steps.insert(steps.end(), track.steps.begin(), track.steps.end());
  return heading + "# the variables at the start\n" + host::print_steps(steps);
}

Json LiveBench::modules_json() const {
  Json modules = Json::array();
  for (const host::ModuleHost* m : panel_->hosts()) {
    const auto fault = module_faults_.find(m->path());
    modules.push_back({{"file", file_name(m->path())},
                       {"fault", fault == module_faults_.end() ? Json(nullptr) : Json(fault->second)}});
  }
  return modules;
}

void LiveBench::run_as(const std::string& program) {
  std::lock_guard<std::mutex> hold(lock_);
  tool_ = program.find('/') == std::string::npos ? std::string("gaugehost") : shell_word(program);
}

LiveBench::Reproduction LiveBench::reproduction(const std::string& gauge) {
  if (!panel_file_.empty()) {
    const std::string run = tool_ + " render " + shell_word(panel_file_) + " --steps reproduce.steps";
    return {run + " -o panel.png", steps_file(track_, "# the steps of this picture: " + run + "\n")};
  }
  // Modules served alone: the gauge named (or the first) from its module.
  const host::Panel::Placed& p = gauge.empty() ? panel_->gauges().front() : placed(gauge);
  StepTrack of_gauge{track_.start, steps_of_gauge(track_.steps, p.gauge), 0};
  // Appended piece by piece: GCC 12 sees overlapping copies in chains of
  // string additions here (-Wrestrict, a false positive).
  std::string run = tool_;
  run.append(" render ").append(shell_word(p.module)).append(" ").append(shell_word(p.gauge));
  run.append(" --steps reproduce.steps");
  std::string command = run;
  command.append(" -o ").append(shell_word(p.gauge + ".png"));
  return {command, steps_file(of_gauge, "# the steps of this picture: " + run + "\n")};
}

std::shared_ptr<const host::Image> LiveBench::picture_at(double scale) {
  const Clock::time_point now = Clock::now();
  // Scales no page has asked for in a while (a window resized) are let go.
  std::erase_if(drawn_, [&](const auto& d) { return d.first != scale && now - d.second.asked > host::picture_idle; });
  // And past a few scales at once (pages asking for ever new ones), the one
  // asked for longest ago: memory stays bounded whatever pages ask.
  if (!drawn_.contains(scale) && drawn_.size() >= max_scales_drawn)
    drawn_.erase(std::min_element(drawn_.begin(), drawn_.end(),
                                  [](const auto& a, const auto& b) { return a.second.asked < b.second.asked; }));
  Drawn& drawn = drawn_[scale];
  drawn.asked = now;
  if (drawn.picture && drawn.change == changes_) return drawn.picture;
  const auto [width, height] = panel_->size_at(scale);
  // Drawing starts no gauge: a gauge starts where the steps say.
  for (const host::Panel::Placed& p : panel_->gauges())
    if (running(p.gauge) && !panel_->started(p.gauge)) {
      if (!drawn.picture) drawn.picture = std::make_shared<const host::Image>(width, height);
      return drawn.picture;
    }
  drawn.change = changes_;
  if (all_running()) {
    guarded([&] { drawn.picture = std::make_shared<const host::Image>(panel_->render(scale)); });
  }
  if (!all_running()) {
    // A stopped module's gauges stand as they last drew; the others are
    // drawn over that picture at their places (gauges do not overlap).
    host::Image under = drawn.picture && drawn.picture->width == width && drawn.picture->height == height
                            ? *drawn.picture
                            : host::Image(width, height);
    drawn.picture = std::make_shared<const host::Image>(panel_->render_over(
        std::move(under), scale, [&](const host::Panel::Placed& p) { return running(p.gauge); },
        [&](const host::Panel::Placed& p, const host::HostError& e) { fault(e, p.gauge); }));
  }
  return drawn.picture;
}

void LiveBench::changed() {
  ++changes_;
  changed_.notify_all();
}

Json LiveBench::reproduce_json(const std::string& gauge) {
  const Reproduction reproduce = reproduction(panel_->find(gauge) ? gauge : "");
  return Json{{"command", reproduce.command}, {"steps", reproduce.steps}};
}

Json LiveBench::feed_json() const {
  if (!feed_) return nullptr;
  const host::Feed::Status s = feed_->status(Clock::now());
  Json refused = Json::object();
  for (size_t k = 0; k < host::feed_refusal_kinds; ++k)
    if (s.refused_by[k]) refused[host::feed_refusal_name(host::FeedRefusal(k))] = s.refused_by[k];
  const host::FeedConfig& c = feed_->config();
  return {{"protocol", c.protocol},
          {"listening", feed_socket_ ? Json(feed_socket_->listening()) : Json(nullptr)},
          {"sendTo", c.send_to ? Json(c.send_to->text()) : Json(nullptr)},
          {"error", feed_error_.empty() ? Json(nullptr) : Json(feed_error_)},
          {"lines", s.lines},
          {"linesPerSecond", s.lines_per_second},
          // In tenths of a second, so that the state changes ten times a
          // second at most while the feed is quiet.
          {"ageMs", s.age_ms ? Json(std::floor(*s.age_ms / 100) * 100) : Json(nullptr)},
          {"lost", s.lost},
          // While a file plays, the feed's lines are counted, not set.
          {"applied", !playing_.has_value()},
          {"refused", s.refused},
          {"refusedBy", refused},
          {"lastRefusal", s.last_refusal.empty() ? Json(nullptr) : Json(s.last_refusal)},
          {"sent", s.sent}};
}

Json LiveBench::state_json(const std::string& gauge) {
  Json variables = Json::array();
  for (uint32_t id : reads_)
    variables.push_back({{"id", id}, {"value", number(panel_->simulator().variables().number(id))}});
  Json answer = {{"load", loads_},
                 {"fault", fault_.empty() ? Json(nullptr) : Json(fault_)},
                 {"modules", modules_json()},
                 {"held", button_.down()},
                 {"recording", recording_.has_value()},
                 {"recorded", !recorded_file_.empty()},
                 // Where the recording under way goes, or where the last one is.
                 {"recordingFile", recording_ ? Json(recording_->file.path())
                                   : recorded_file_.empty() ? Json(nullptr) : Json(recorded_file_)},
                 {"recordingError", recording_failure_.empty() ? Json(nullptr) : Json(recording_failure_)},
                 {"playing", playing_ ? Json{{"step", playing_->step()}, {"steps", playing_->steps()}} : Json(nullptr)},
                 {"sweeping", sweeping_ ? Json{{"id", sweeping_->steps.front().id}, {"bounce", sweeping_->bounce}}
                                        : Json(nullptr)},
                 {"variables", variables},
                 {"rate", rate_ > 0 ? Json(rate_) : Json(nullptr)},
                 {"feed", feed_json()},
                 {"gauge", nullptr}};
  if (panel_->find(gauge)) {
    const host::Panel::Placed& p = placed(gauge);
    const bool texts = panel_->started(gauge) && running(gauge);
    Json calls = Json::array();
    for (const host::ServiceCall& call : logs_[gauge].calls) calls.push_back(describe_call(*p.host, call));
    answer["gauge"] = gauge;
    answer["chain"] = chain_json(*p.host, gauge, [&](uint32_t element) {
      std::optional<std::string> text;
      if (texts) guarded([&] { text = p.host->element_text(gauge, element); }, gauge);
      return text;
    });
    answer["keyEvents"] = logs_[gauge].key_events.answer();
    answer["calls"] = calls;
  }
  return answer;
}

std::string LiveBench::state(const std::string& gauge, Json extra, bool with_reproduce) {
  changed();
  Json answer = state_json(gauge);
  answer["frame"] = frames_;
  answer["change"] = changes_;
  if (with_reproduce) answer["reproduce"] = reproduce_json(gauge);
  answer.update(extra);
  return answer.dump();
}

// ----- requests -----

std::string LiveBench::panel() {
  std::lock_guard<std::mutex> hold(lock_);
  const std::vector<host::ModuleHost*> hosts = panel_->hosts();
  Json gauges = Json::array();
  for (const host::Panel::Placed& p : panel_->gauges()) {
    const size_t module = size_t(std::find(hosts.begin(), hosts.end(), p.host) - hosts.begin());
    Json reads = Json::array();
    for (uint32_t id : gauge_reads_[p.gauge]) reads.push_back(id);
    gauges.push_back({{"gauge", p.gauge}, {"module", module}, {"file", file_name(p.module)},
                      {"version", p.host->gauge_version(p.gauge)}, {"x", p.x}, {"y", p.y}, {"width", p.width},
                      {"height", p.height}, {"faceWidth", p.face_width}, {"faceHeight", p.face_height},
                      {"areas", click_areas_json(p)}, {"reads", reads}});
  }
  // In the order of the simulator's table (the unknown ones after, by
  // number): the order a page lists them in.
  std::vector<uint32_t> listed = reads_;
  const auto rank = [](uint32_t id) {
    const host::SimVariable* known = host::known_variable(id);
    return known ? known - host::known_variables_begin() : host::known_variables_end() - host::known_variables_begin();
  };
  std::stable_sort(listed.begin(), listed.end(), [&](uint32_t a, uint32_t b) { return rank(a) < rank(b); });
  Json variables = Json::array();
  for (uint32_t id : listed) variables.push_back(variable_json(id));
  // The kinds of line a feed refuses, in the feed's order (a page's order
  // for counts that tie).
  Json refusals = Json::array();
  for (size_t k = 0; k < host::feed_refusal_kinds; ++k) refusals.push_back(host::feed_refusal_name(host::FeedRefusal(k)));
  Json rebuilt = nullptr;
  if (!rebuilt_.empty()) {
    Json files = Json::array();
    for (const std::string& name : rebuilt_) files.push_back(name);
    rebuilt = {{"files", files}, {"load", rebuilt_load_}};
  }
  std::string file;
  if (!panel_file_.empty()) {
    file = file_name(panel_file_);
  } else {
    for (const std::string& module : modules_) file += (file.empty() ? "" : " ") + file_name(module);
  }
  return Json{{"file", file},
              {"load", loads_},
              {"fault", fault_.empty() ? Json(nullptr) : Json(fault_)},
              {"width", panel_->width()},
              {"height", panel_->height()},
              {"modules", modules_json()},
              {"gauges", gauges},
              {"variables", variables},
              {"feedRefusals", refusals},
              {"rebuilt", rebuilt},
              {"layout", layout_json()}}.dump();
}

std::string LiveBench::tick(const std::string& gauge, std::optional<std::pair<uint32_t, double>> set, bool held,
                            uint64_t have_picture) {
  std::lock_guard<std::mutex> hold(lock_);
  check_gauge(gauge);
  if (set) {
    if (playing_) throw LiveError(409, "a steps file is playing: Stop it before setting a variable");
    set_and_record(Step::set_number(set->first, set->second));
  }
  if (held) button_.renew();
  if (Clock::now() - last_frame_ >= pace_) run_frame();
  picture_.update(*picture_at(1.0));
  return state(gauge, {{"picture", picture_.answer(have_picture)}}, true);
}

LiveBench::Clock::time_point LiveBench::run_due_frame() {
  std::lock_guard<std::mutex> hold(lock_);
  if (Clock::now() - last_frame_ >= pace_) {
    run_frame();
    changed();
  }
  return last_frame_ + pace_;
}

std::optional<LiveBench::View> LiveBench::next_view(uint64_t seen, double scale, const std::string& gauge,
                                                    bool reproduce, std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait_for(hold, wait, [&] { return closed_ || changes_ != seen; });
  if (closed_) return std::nullopt;
  View view;
  view.frame = frames_;
  view.change = changes_;
  if (changes_ == seen) return view;
  view.changed = true;
  const int longest = std::max(panel_->width(), panel_->height());
  view.picture = picture_at(std::clamp(scale, 1.0 / 16, double(max_picture_side) / longest));
  Json state = state_json(gauge);
  view.state_key = state.dump();
  state["frame"] = frames_;
  state["change"] = changes_;
  if (reproduce) {
    state["reproduce"] = reproduce_json(gauge);
    view.reproduce = state["reproduce"].dump();
  }
  view.state = state.dump();
  return view;
}

std::pair<int, int> LiveBench::picture_size(double scale) {
  std::lock_guard<std::mutex> hold(lock_);
  const int longest = std::max(panel_->width(), panel_->height());
  return panel_->size_at(std::clamp(scale, 1.0 / 16, double(max_picture_side) / longest));
}

void LiveBench::close_streams() {
  std::lock_guard<std::mutex> hold(lock_);
  closed_ = true;
  changed_.notify_all();
}

std::string LiveBench::renew_hold(const std::string& page) {
  std::lock_guard<std::mutex> hold(lock_);
  button_.renew(page);
  return Json{{"held", button_.down()}}.dump();
}

std::string LiveBench::set_variable(const std::string& gauge, uint32_t id, double value) {
  std::lock_guard<std::mutex> hold(lock_);
  check_gauge(gauge);
  if (playing_) throw LiveError(409, "a steps file is playing: Stop it before setting a variable");
  set_and_record(Step::set_number(id, value));
  return state(gauge);
}

std::string LiveBench::sweep(const std::string& gauge, uint32_t id, double from, double to, double seconds,
                             bool bounce) {
  std::lock_guard<std::mutex> hold(lock_);
  check_gauge(gauge);
  if (!std::isfinite(from) || !std::isfinite(to) || !(seconds > 0))
    throw LiveError(400, "a sweep needs two finite values and a time of more than 0 s");
  const double frames = std::round(seconds * 1e6 / double(pace_.count()));
  if (!(frames <= host::max_step_frames))
    throw LiveError(400, "a sweep runs at most " + std::to_string(host::max_step_frames) + " frames");
  if (playing_) throw LiveError(409, "a steps file is playing: Stop it before sweeping a variable");
  const int count = std::max(1, int(frames));
  std::vector<Step> steps = {Step::sweep(id, from, to, count)};
  if (bounce) steps.push_back(Step::sweep(id, to, from, count));
  sweeping_.emplace(Sweep{steps, bounce, host::PacedSteps(steps)});
  return state(gauge);
}

std::string LiveBench::stop_sweep(const std::string& gauge) {
  std::lock_guard<std::mutex> hold(lock_);
  check_gauge(gauge);
  sweeping_.reset();
  return state(gauge);
}

std::string LiveBench::press(int x, int y, std::optional<uint64_t> click, const std::string& page) {
  std::lock_guard<std::mutex> hold(lock_);
  if (playing_) throw LiveError(409, "a steps file is playing: Stop it before clicking");
  if (!button_.may(page))
    throw LiveError(409, "another page holds a knob down: it turns there until that page lets go");
  Json pressed = {{"pressed", nullptr}};
  if (!host::Rect{0, 0, panel_->width(), panel_->height()}.contains(x, y))
    throw LiveError(400, "pixel " + std::to_string(x) + "," + std::to_string(y) + " lies outside the " +
                             std::to_string(panel_->width()) + " x " + std::to_string(panel_->height()) + " panel");
  const host::Panel::Placed* under = panel_->gauge_at(x, y);
  // Its release came first: the press is still made, and let go at once.
  const bool released = button_.released_before_press(click);
  if (!under) return state("", pressed);
  const std::string gauge = under->gauge;
  pressed["pressed"] = gauge;
  // A stopped module's gauge takes no press, and none is written down.
  if (!running(gauge)) return state(gauge, pressed);
  const auto [face_x, face_y] = host::Panel::face_point(*under, x, y);
  let_go();
  under->host->clear_calls();
  const bool taken = run_piece({Piece::Kind::press, Step::click(gauge, face_x, face_y)});
  if (running(gauge)) take_calls(placed(gauge));
  if (taken && !released) {
    button_.press(face_x, face_y, click, page);
    held_gauge_ = gauge;
    const std::optional<host::ClickArea> area = under->host->click_area_at(gauge, face_x, face_y);
    held_repeats_ = area && area->repeats();
  }
  return state(gauge, pressed);
}

std::string LiveBench::release(const std::string& gauge, std::optional<uint64_t> click, const std::string& page) {
  std::lock_guard<std::mutex> hold(lock_);
  check_gauge(gauge);
  if (button_.may(page) && button_.release(click)) let_go();
  return state(gauge);
}

std::string LiveBench::reload(const std::string& gauge, std::optional<int> module) {
  if (module) {
    std::lock_guard<std::mutex> one_rebuild(rebuild_lock_);
    std::unique_ptr<host::Panel> old;  // let go of after the lock
    std::unique_lock<std::mutex> hold(lock_);
    check_gauge(gauge);
    const std::vector<host::ModuleHost*> hosts = panel_->hosts();
    if (*module < 0 || size_t(*module) >= hosts.size())
      throw LiveError(404, "no module " + std::to_string(*module) + " (there are " + std::to_string(hosts.size()) +
                               ", numbered from 0)");
    old = rebuild(hold, {hosts[size_t(*module)]->path()});
    return state(gauge);
  }
  std::lock_guard<std::mutex> hold(lock_);
  check_gauge(gauge);
  if (recording_) {
    // The recording goes on: the reload is one of its steps.
    let_go();
    stop_play();
    run_piece({Piece::Kind::step, Step::reload()});
  } else {
    start_afresh();
  }
  return state(gauge);
}

void LiveBench::keep_recordings_in(const std::string& folder, std::function<void(const std::string&)> tell) {
  std::lock_guard<std::mutex> hold(lock_);
  recordings_folder_ = std::filesystem::absolute(folder).string();
  tell_ = std::move(tell);
}

void LiveBench::tell(const std::string& line) const {
  if (tell_) tell_(line);
}

std::string LiveBench::new_recording_path() const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  // Two in one second: the second is numbered.
  const std::filesystem::path folder(recordings_folder_);
  for (int n = 1;; ++n) {
    const std::string name = "recording-" + std::string(stamp) + (n > 1 ? "-" + std::to_string(n) : "") + ".steps";
    const std::filesystem::path path = folder / name;
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored) && !std::filesystem::exists(path.string() + ".partial", ignored))
      return path.string();
  }
}

void LiveBench::end_recording_for(bool end) {
  if (!recording_) return;
  if (!end)
    throw LiveError(409, "a recording is under way (" + std::to_string(recording_->steps()) + " steps): Stop it " +
                             "first, or ask to end it");
  let_go();
  end_recording();
}

void LiveBench::flush_recording() {
  try {
    recording_->file.flush(recording_->track.steps);
    recording_->flushed = Clock::now();
  } catch (const std::exception& e) {
    recording_failed(e);
  }
}

void LiveBench::end_recording(const std::string& trailer) {
  try {
    recording_->file.finish(recording_->track.steps, trailer);
  } catch (const std::exception& e) {
    recording_failed(e);
    return;
  }
  recorded_file_ = recording_->file.path();
  tell("recorded " + std::to_string(recording_->file.steps_written()) + " steps, " +
       std::to_string(recording_->track.frames) + " frames, to " + host::printable(recorded_file_));
  recording_.reset();
}

void LiveBench::recording_failed(const std::exception& e) {
  recording_->file.keep();
  recording_failure_ = std::string(e.what()) + "; what was recorded until then is in " + recording_->file.partial();
  tell(host::printable(recording_failure_));
  recording_.reset();
}

std::string LiveBench::record(const std::string& gauge, bool end, const std::string& file) {
  std::lock_guard<std::mutex> hold(lock_);
  check_gauge(gauge);
  end_recording_for(end);
  // The button let go of first: the sets held back meanwhile belong before the start.
  let_go();
  const std::string heading = "# recorded on the live bench: gaugehost play " +
                              (panel_file_.empty() ? std::string("MODULE GAUGE") : file_name(panel_file_)) + " FILE\n";
  try {
    recording_.emplace(StepTrack{}, file.empty() ? new_recording_path() : file);
  } catch (const host::HostError& e) {
    throw LiveError(500, e.what());
  }
  sweeping_.reset();
  start_afresh();
  recording_->track.start = panel_->simulator().variables();
  try {
    recording_->file.start(steps_file(recording_->track, heading));
  } catch (const host::HostError& e) {
    recording_.reset();  // its file removed
    throw LiveError(500, e.what());
  }
  recording_->flushed = Clock::now();
  recording_failure_.clear();
  tell("recording to " + host::printable(recording_->file.path()));
  return state(gauge);
}
std::string LiveBench::stop(const std::string& gauge) {
  std::lock_guard<std::mutex> hold(lock_);
  check_gauge(gauge);
  Json extra = Json::object();
  if (recording_) {
    let_go();
    end_recording();
    // The steps as the file holds them; none if it could not be written
    // (the state says why).
    if (recording_failure_.empty()) {
      std::ifstream in(recorded_file_, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      if (in) extra["steps"] = text.str();
    }
  }
  stop_play();
  return state(gauge, extra);
}

std::string LiveBench::finish_recording() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!recording_) return "";
  let_go();
  end_recording();
  changed();
  if (!recording_failure_.empty()) throw host::HostError(recording_failure_);
  return recorded_file_;
}

std::string LiveBench::recording_failure() {
  std::lock_guard<std::mutex> hold(lock_);
  return recording_failure_;
}

std::string LiveBench::recording() {
  std::lock_guard<std::mutex> hold(lock_);
  if (recorded_file_.empty()) throw LiveError(404, "nothing recorded yet: Record, then Stop");
  std::ifstream in(recorded_file_, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  if (!in) throw LiveError(404, "the last recording, " + recorded_file_ + ", cannot be read: " + std::strerror(errno));
  return text.str();
}

bool LiveBench::recording_now() {
  std::lock_guard<std::mutex> hold(lock_);
  return recording_.has_value();
}

std::optional<host::Feed::Status> LiveBench::feed_status() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!feed_error_.empty()) throw host::HostError(feed_error_);
  if (!feed_) return std::nullopt;
  return feed_->status(Clock::now());
}

std::string LiveBench::reproduce(const std::string& gauge) {
  std::lock_guard<std::mutex> hold(lock_);
  check_gauge(gauge);
  return reproduction(gauge).steps;
}

std::string LiveBench::play(const std::string& gauge, const std::string& text, const std::string& name, bool end) {
  std::lock_guard<std::mutex> hold(lock_);
  check_gauge(gauge);
  if (!end) end_recording_for(false);
  std::vector<Step> steps;
  try {
    std::istringstream in(text);
    steps = host::parse_steps(in, name);
  } catch (const host::HostError& e) {
    throw LiveError(400, e.what());
  }
  try {
    host::check_gauges(steps, name, panel_->gauge_names());
  } catch (const host::HostError& e) {
    throw LiveError(400, e.what());
  }
  end_recording_for(true);
  sweeping_.reset();
  start_afresh();
  if (fault_.empty() && all_running()) {
    playing_.emplace(std::move(steps));
    playing_name_ = name;
  }
  return state(gauge);
}

bool LiveBench::follow_files() {
  std::lock_guard<std::mutex> one_rebuild(rebuild_lock_);
  std::unique_ptr<host::Panel> old;  // let go of after the lock
  std::unique_lock<std::mutex> hold(lock_);
  bool waiting = false;
  std::vector<std::string> changed;
  for (FollowedFile& file : files_) {
    switch (file.check()) {
      case FollowedFile::Check::same: break;
      case FollowedFile::Check::settling: waiting = true; break;
      case FollowedFile::Check::changed: changed.push_back(file.path); break;
    }
  }
  if (!changed.empty() && !waiting) old = rebuild(hold, changed);
  return waiting;
}

}  // namespace gaugehost
