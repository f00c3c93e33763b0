#pragma once
// The live bench behind `gaugehost serve`: a panel live, the panel of a
// panel file or one made from module files given alone
// (host/panel/modules_side_by_side.h). All its gauges play one simulator and run a frame
// each panel frame, in the panel's order; a press at a panel pixel goes to
// the gauge under it, at its face pixel; and for the gauge a page asks
// about, its element chain, its key events and the service calls of its
// last frame.
//
// A module that faults stops: its gauges stand as they last drew, the
// reason is in every answer, and the other modules' gauges go on. Reload
// of that module brings it back.
//
// What is done to the panel is kept as steps of the step language: the
// variables at a checkpoint, then the sets, the clicks with the frames they
// were held, and the frames run between them as `frames N`. The checkpoint
// moves on as the steps grow, so they stay a bounded stretch. So the bench
// follows the build: a file changed on disk is loaded again into a new
// panel, those steps run on it outside the lock while the old panel goes
// on, and the new panel takes over once it stands where the old one does
// (a panel whose gauges changed, by its panel file or a build, starts
// afresh instead, the variables kept).
// They are also the Reproduce box's steps file.
//
// Record starts the panel afresh (its modules loaded again, the variables
// as they stand), so that the steps recorded from there, with the values of
// every variable the panel reads at the start, play back on a panel loaded
// afresh to the very picture seen at Stop. Each recording is written to its
// file as it grows (recording_file.h), flushed twice a second, and takes
// the file's name when it ends; a Record or Play while one is under way is
// refused unless it asks to end it. Play loads the panel afresh and
// runs a steps file one panel frame per frame interval, through the step
// runner's pieces (host::PacedSteps), the panel shown as it goes.
//
// A panel file with a [feed] follows a running simulator (host/feed/feed.h):
// before each live frame the feed's datagrams are read and the newest
// line's values set, as any set is (recorded, and replayed after a
// rebuild), and a knob's new course goes back to the simulator. While a
// file plays, the feed is counted but not applied. Every answer says how
// the feed stands (`feed`), lost after a second without a line.
//
// The panel runs at its own pace: the server calls run_due_frame() every
// frame interval from a thread of its own (tests call it themselves), and
// each page's stream waits for a change (next_view) and takes the panel's
// picture at its scale, drawn once a change for each scale asked.
//
// Every public call takes one lock but a rebuild's replay. Answers are JSON
// texts (UTF-8).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/base/frame_clock.h"
#include "host/feed/feed.h"
#include "host/panel/panel.h"
#include "host/steps/step_runner.h"
#include "host/steps/step_language.h"
#include "host/sim/variable_store.h"
#include "tools/gaugehost/common/feed_socket.h"
#include "tools/gaugehost/live/file_stamp.h"
#include "tools/gaugehost/live/held_button.h"
#include "tools/gaugehost/live/live_answers.h"
#include "tools/gaugehost/live/live_error.h"
#include "tools/gaugehost/live/recording_file.h"
#include "tools/gaugehost/live/step_record.h"

namespace gaugehost {

// The variables a panel's gauges read: all of them, and each gauge's.
struct PanelReads {
  std::vector<uint32_t> all;
  std::map<std::string, std::vector<uint32_t>> of_gauge;
};

class LiveBench {
 public:
  using Clock = std::chrono::steady_clock;
  // Frames run no faster than this, live or played (60 a second, a
  // screen's rate: the host's clock, by which a held knob repeats).
  static constexpr std::chrono::microseconds frame_interval = host::frame_interval;
  // The steps kept to follow a rebuild run at most about this many frames
  // (a minute at the bench's pace) or steps: the checkpoint moves on past
  // the older half of them.
  static constexpr long long replayed_frames = 3600;
  static constexpr size_t replayed_steps = 2000;
  // A recording ends by itself at this many frames (half an hour) or steps.
  static constexpr long long recorded_frames = 108000;
  // (A feed of 18 fields at 10 lines a second sets about 150 variables a
  // second: half an hour of it.)
  static constexpr size_t recorded_steps = 300000;
  // A recording under way is written to its file at least this often.
  static constexpr std::chrono::milliseconds recording_flush_interval{500};

  // One panel file, or module files made into a panel. Throws HostError
  // ("FILE:LINE: reason", or naming the module file) if it will not load,
  // so that the bench never starts stopped. Tests may run frames at
  // another pace.
  explicit LiveBench(const std::vector<std::string>& files, std::chrono::microseconds pace = frame_interval);
  ~LiveBench();

  // A picture is drawn at most this large in either direction: a larger
  // scale asked is brought down to it.
  static constexpr int max_picture_side = 4096;
  // The most scales whose pictures are kept at once.
  static constexpr size_t max_scales_drawn = 6;

  // What does not change while the panel runs: its size, its modules, each
  // gauge with its module, place, size, face and click areas, every
  // variable its gauges read, with names (their units in them) and ranges,
  // and those each gauge reads; the kinds of line a feed refuses, in the
  // feed's order; and the files the last rebuild loaded again (`rebuilt`,
  // with the load it made; null after a load afresh).
  std::string panel();
  // Runs one frame if one is due (after setting a variable, if given): a
  // live frame, or the next of a steps file playing. Answers the panel's
  // state, with the details of `gauge` (empty: none). The picture is left
  // out if the page already has its version; `held` says the page still
  // holds the button down.
  std::string tick(const std::string& gauge, std::optional<std::pair<uint32_t, double>> set, bool held,
                   uint64_t have_picture);
  // Runs a frame if one is due: a live frame, or the next of a steps file
  // playing. Returns when the next one is due.
  Clock::time_point run_due_frame();
  // What one page's stream shows: the panel's picture at a scale and the
  // state, as of the bench's change `change`.
  struct View {
    bool changed = false;  // false: nothing changed within the wait; only frame and change are given
    uint64_t frame = 0, change = 0;
    std::shared_ptr<const host::Image> picture;
    std::string state;      // JSON, with `reproduce` if asked
    std::string state_key;  // the state but what moves at every frame: tells a change
    std::string reproduce;  // the Reproduce box as JSON text, if asked
  };
  // Waits up to `wait` for a change after `seen` (0: none seen yet), then
  // the view at `scale` with the details of `gauge` (none if the panel
  // lacks it). Nothing once the streams are closed.
  std::optional<View> next_view(uint64_t seen, double scale, const std::string& gauge, bool reproduce,
                                std::chrono::milliseconds wait);
  // The size of the picture a view at `scale` brings, as the panel stands.
  std::pair<int, int> picture_size(double scale);
  // Lets every stream go: the server stops.
  void close_streams();
  // A page says the button is still down; answers {held}. `page` names the
  // page (empty: any): another page's word renews no hold of its own.
  std::string renew_hold(const std::string& page = "");
  std::string set_variable(const std::string& gauge, uint32_t id, double value);
  // Sweeps a variable on the live panel as the step language's sweep does:
  // set before each live frame to a value moved evenly from `from` to `to`
  // over the frames of `seconds` at the bench's pace; with `bounce`, back
  // again by a second sweep, and so on until stopped. A sweep under way is
  // replaced. Its sets are sets like any other (recorded, held back while
  // the button is down). LiveError 400 for values that make no sweep, 409
  // while a file plays. A recording or a play stops it.
  std::string sweep(const std::string& gauge, uint32_t id, double from, double to, double seconds, bool bounce);
  std::string stop_sweep(const std::string& gauge);
  // The button goes down at panel pixel (x, y), on the gauge under it, and
  // stays down until release or until no page renews it; `click` numbers a
  // press and its release (held_button.h). The answer names the gauge
  // pressed (`pressed`, null on the background) and gives its details.
  // `page` names the page pressing (empty: none): while one page holds the
  // button down, another's press is a LiveError 409 and its release lets go
  // of nothing, so that two pages never end each other's hold.
  std::string press(int x, int y, std::optional<uint64_t> click, const std::string& page = "");
  std::string release(const std::string& gauge, std::optional<uint64_t> click, const std::string& page = "");
  // Without a module: the panel loaded again (the panel file read again),
  // the variables kept; it starts afresh, unless a recording is under way,
  // which records the reload as a step. With one (its number in `modules`):
  // the files loaded again into a new panel that comes back as it stood, as
  // after a rebuild; a stopped module runs again.
  std::string reload(const std::string& gauge, std::optional<int> module);
  // Where Record writes its recordings (the folder the process started in
  // unless told), and what tells a person of each (its file as it starts,
  // what it holds as it ends, why it could not be written); nothing is told
  // unless given.
  void keep_recordings_in(const std::string& folder, std::function<void(const std::string&)> tell = {});
  // The tool as the person who started the bench runs it (the path they
  // typed, or "gaugehost" found on their PATH): Reproduce's command starts
  // with it, so it runs as shown from where the bench runs.
  void run_as(const std::string& program);
  // Starts a recording on a panel loaded afresh, written to `file` or, if
  // none is given, to a new recording-YYYYMMDD-HHMMSS.steps in the
  // recordings' folder. While one is under way, LiveError 409 unless
  // `end` asks to end it first (then saved as Stop saves it). A file that
  // cannot be opened is a LiveError 500 with the reason, nothing changed.
  std::string record(const std::string& gauge, bool end = false, const std::string& file = "");
  // Stops a recording (its file completed; the answer brings its steps),
  // or a play.
  std::string stop(const std::string& gauge);
  // Completes the file of a recording under way, as Stop does: what the
  // server calls as it stops. Returns that file ("" if none was under
  // way); throws HostError if it cannot be completed (what was recorded
  // stays in FILE.partial).
  std::string finish_recording();
  // Why the last recording could not be written (the disk full, ...), with
  // where what was recorded is; empty if it was.
  std::string recording_failure();
  // The steps file of the last recording, read from its file; LiveError
  // 404 if there is none.
  std::string recording();
  // Whether a recording is under way (it ends by itself when long, or when
  // its file cannot be written).
  bool recording_now();
  // How the panel file's feed stands; none without a feed. A feed that
  // cannot listen throws HostError.
  std::optional<host::Feed::Status> feed_status();
  // A steps file that draws the picture as it stands with `gaugehost
  // render` (of the panel file, or of the gauge's module).
  std::string reproduce(const std::string& gauge);
  // Plays a steps file (its text, named `name` in mistakes) on the panel
  // loaded afresh. A mistake in it, or a gauge it names that the panel
  // lacks, is a LiveError 400 and leaves the panel as it was; a recording
  // under way, a 409 unless `end` asks to end it.
  std::string play(const std::string& gauge, const std::string& steps, const std::string& name, bool end = false);
  // Checks the panel file and each module file once (a stat each). Once a
  // changed file has stayed the same between two checks (a build may still
  // be writing it) and none is still changing, the panel is rebuilt as
  // reload with a module does. Returns whether a changed file waits for the
  // next check.
  bool follow_files();

  // Edit mode's Save (live_layout.cpp; its lines and answers are in
  // docs/bench-interface.md): the edits, one a line, made by the panel
  // file's editor (host/panel/panel_file_edit.h) to the panel file as the
  // load of version `base` read it, and written whole, only their lines
  // changed; the bench then follows the file as it follows any change.
  // Modules served alone are saved as a new panel file, panel.toml in the
  // folder serve runs in, which the bench serves from then on. A panel
  // file that changed on disk since that load, or a panel.toml there
  // already, is a LiveError 409 unless `overwrite`; so are a steps file
  // playing and a recording under way (the panel loaded with its new
  // layout starts its gauges afresh: a recording could not play that
  // back, and a play would be cut off). An edit the editor or the panel
  // file's reader refuses is a LiveError 400 with its reason.
  std::string save_layout(const std::string& edits, const std::string& base, bool overwrite);

 private:
  struct GaugeLog;
  struct Built;
  using Piece = host::PacedSteps::Piece;

  // The panel from the files, and the panel file's feed (if asked for).
  std::unique_ptr<host::Panel> make_panel(std::optional<host::FeedConfig>* feed = nullptr) const;
  // The feed the panel file gives from now: a new one (and its socket)
  // unless it is the feed there is. A socket that cannot listen is the
  // feed's error, shown in its state.
  void use_feed(const std::optional<host::FeedConfig>& config);
  // Before a live frame: the knobs' values sent back, the datagrams read,
  // the newest line's values set.
  void feed_frame();
  Json feed_json() const;
  // A new panel from the files, run through the steps of the track; a
  // module that faults meanwhile is stopped and the steps run again without
  // it. A panel whose gauges are not `gauges` starts afresh over `now`
  // instead. Runs outside the lock.
  Built build(const StepTrack& track, const host::VariableStore& now, const std::vector<std::string>& gauges) const;
  // Rebuilds the panel outside the lock and swaps it in; `changed` are the
  // files that changed. Returns the panel replaced, for the caller to let
  // go of once it has let go of the lock.
  std::unique_ptr<host::Panel> rebuild(std::unique_lock<std::mutex>& hold, const std::vector<std::string>& changed);
  // The panel loaded afresh from the files, the variables as they stand;
  // a file that will not load leaves the panel as it was, with the reason.
  void start_afresh();
  // The panel takes over, with the variables its gauges read.
  void adopt(std::unique_ptr<host::Panel> panel, PanelReads reads);
  void after_load();

  // Runs work on the panel; a fault stops the module it names (or the one
  // of `gauge`), kept as the reason until the module is loaded again.
  template <typename Work>
  void guarded(Work&& work, const std::string& gauge = "");
  void fault(const host::HostError& e, const std::string& gauge);
  void stop_module(const std::string& module, const std::string& reason);
  // The files would not load: stops the module whose file changed, or
  // else gives the panel file's fault.
  void stop_for_load(const std::string& reason, const std::vector<std::string>& changed);
  bool running(const std::string& gauge) const;
  bool all_running() const { return module_faults_.empty(); }

  void run_frame();
  // One live frame: held if the button is down.
  void live_frame();
  // Runs a piece on the live panel and writes it down; while a module is
  // stopped, its gauges are spared.
  bool run_piece(const Piece& piece);
  void record_piece(const Piece& piece, bool taken);
  void set_and_record(const host::Step& set);
  // The button comes up; the sets made while it was down run now.
  void let_go();
  void stop_play();
  // What the module of a gauge just called and sent, in the gauge's log.
  void take_calls(const host::Panel::Placed& placed, bool append = false);

  std::string steps_file(const StepTrack& track, const std::string& heading) const;
  // A recording under way: its steps (those not written yet) and its file.
  struct Recording {
    Recording(StepTrack track, const std::string& path) : track(std::move(track)), file(path) {}
    StepTrack track;
    RecordingFile file;
    Clock::time_point flushed;
    size_t steps() const { return file.steps_written() + track.steps.size(); }
  };
  // LiveError 409 while a recording is under way, unless asked to end it;
  // then it ends.
  void end_recording_for(bool end);
  // The recording's file written as it stands, or completed (with a
  // trailer); a failure ends the recording and says why.
  void flush_recording();
  void end_recording(const std::string& trailer = "");
  void recording_failed(const std::exception& e);
  std::string new_recording_path() const;
  void tell(const std::string& line) const;
  // The gauge's place; LiveError 404 if the panel has no such gauge.
  const host::Panel::Placed& placed(const std::string& gauge);
  void check_gauge(const std::string& gauge);
  Json modules_json() const;
  // A `gaugehost render` command and its steps file that draw the picture
  // as it stands (of the panel file, or of the gauge from its module).
  struct Reproduction {
    std::string command, steps;
  };
  Reproduction reproduction(const std::string& gauge);
  // The state as every request answers it: the picture and the Reproduce
  // box only in a tick's (the pages have them from their streams; a script
  // that sets a variable at every frame should not pay for them).
  std::string state(const std::string& gauge, Json extra = Json::object(), bool with_reproduce = false);
  Json state_json(const std::string& gauge);
  Json reproduce_json(const std::string& gauge);
  // Something changed that a page shows: the streams wake.
  void changed();
  // The panel's picture at `scale`, drawn once a change.
  std::shared_ptr<const host::Image> picture_at(double scale);

  std::mutex lock_;
  // Rebuilds one at a time (taken before lock_, never while holding it).
  std::mutex rebuild_lock_;
  std::string panel_file_;            // empty for modules served alone
  std::string tool_ = "gaugehost";  // Reproduce's command's first word
  std::optional<host::Feed> feed_;
  std::unique_ptr<FeedSocket> feed_socket_;
  std::string feed_error_;  // why the feed cannot listen
  std::vector<std::string> modules_;  // the modules served alone
  std::unique_ptr<host::Panel> panel_;
  std::unique_ptr<host::StepRunner> runner_;
  std::string fault_;   // why the panel file will not load; empty while it does
  std::map<std::string, std::string> module_faults_;  // why a module stopped, by its file
  uint64_t loads_ = 0;  // numbers each load, failed ones too
  // The panel file and its modules' files, as the last load found them.
  std::vector<FollowedFile> files_;
  // Every variable the panel's gauges read, in order; and each gauge's.
  std::vector<uint32_t> reads_;
  std::map<std::string, std::vector<uint32_t>> gauge_reads_;
  // The files the last rebuild loaded again, by name, and the load it made.
  std::vector<std::string> rebuilt_;
  uint64_t rebuilt_load_ = 0;
  // The steps since the checkpoint, and those since half-way to the next.
  StepTrack track_;
  std::optional<StepTrack> half_track_;
  std::optional<Recording> recording_;
  std::string recorded_file_;       // the last recording's file, complete
  std::string recording_failure_;   // why the last recording could not be written
  std::string recordings_folder_;   // where Record writes
  std::function<void(const std::string&)> tell_;
  std::optional<host::PacedSteps> playing_;
  // A sweep on the live panel: its steps (one sweep, or there and back),
  // run again while it bounces.
  struct Sweep {
    std::vector<host::Step> steps;
    bool bounce = false;
    host::PacedSteps paced;
  };
  std::optional<Sweep> sweeping_;
  std::string playing_name_;  // what the file played is called in its faults
  HeldButton button_;
  std::string held_gauge_;
  bool held_repeats_ = false;  // the area under the button repeats
  std::vector<host::Step> sets_while_held_;
  // While a rebuild runs outside the lock: what the live panel ran
  // meanwhile, to run on the new one too.
  bool rebuilding_ = false;
  std::vector<std::pair<Piece, bool>> since_rebuild_;
  std::chrono::microseconds pace_;
  uint64_t frames_ = 0;
  Clock::time_point last_frame_{};
  // The frames run a second, as of the last whole second measured.
  double rate_ = 0;
  uint64_t rate_frames_ = 0;
  Clock::time_point rate_since_{};
  std::map<std::string, GaugeLog> logs_;  // by gauge name
  // Numbers every change a page shows (a frame, a request); streams wait on it.
  uint64_t changes_ = 0;
  std::condition_variable changed_;
  bool closed_ = false;
  // The picture at each scale a page asked for lately, and its change.
  struct Drawn {
    uint64_t change = 0;
    std::shared_ptr<const host::Image> picture;
    Clock::time_point asked{};
  };
  std::map<double, Drawn> drawn_;
  LivePicture picture_;  // the picture at its size as a tick answers it

  // Edit mode (live_layout.cpp). The version of the layout as loaded: of
  // the panel file's text, or of the places of modules served alone; and
  // the panel file's text as the last few loads read it, for a Save made
  // on one of them. Taken at each load.
  void layout_loaded();
  // /api/panel's `layout`: the version, where Save writes, and every gauge
  // of each module loaded with its face's size, for Add.
  Json layout_json() const;
  struct LayoutText {
    std::string version, text;
  };
  std::string layout_version_;
  std::vector<LayoutText> layout_texts_;
};

}  // namespace gaugehost
