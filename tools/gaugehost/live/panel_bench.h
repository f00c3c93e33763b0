#pragma once
// The state behind `gaugehost serve PANEL.toml`: the panel of a panel file
// live, as the module bench (live_bench.h) has a module's gauges live. All
// its gauges play one simulator and run a frame each panel frame, in the
// panel's order; a press at a panel pixel goes to the gauge under it, at
// its face pixel; and for the gauge a page asks about, its element chain,
// its key events and the service calls of its last frame.
//
// Everything done to the panel since its start (the last load that began
// afresh) is kept as steps of the step language: the variables at the
// start, then the sets, the clicks with the frames they were held, and the
// frames run between them as `frames N`. So the bench follows the build: a
// module file (or the panel file) changed on disk loads the panel again and
// runs those steps, which bring it back as it stood. A file that will not
// load, or a build that faults, stops the panel with the reason, which
// every answer carries; the good file back recovers it by itself.
//
// Record starts the panel afresh (its modules loaded again, the variables
// as they stand), so that the steps recorded from there, with the values
// of every variable the panel reads at the start, play back on a panel
// loaded afresh to the very picture seen at Stop. Play loads the panel
// afresh and runs a steps file one panel frame per frame interval, the
// panel shown as it goes.
//
// Every public call takes one lock, as the module bench's do. Answers are
// JSON texts (UTF-8).
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/panel.h"
#include "host/steps.h"
#include "host/variable_store.h"
#include "tools/gaugehost/live/bench_answers.h"
#include "tools/gaugehost/live/bench_error.h"
#include "tools/gaugehost/live/file_stamp.h"
#include "tools/gaugehost/live/held_button.h"
#include "tools/gaugehost/live/paced_steps.h"

namespace gaugehost {

class PanelBench {
 public:
  using Clock = std::chrono::steady_clock;
  // Frames run no faster than this, live or played, as on the module bench.
  static constexpr auto frame_interval = std::chrono::milliseconds(20);

  // Reads the panel file and loads its modules; throws HostError
  // ("FILE:LINE: reason") if it will not, so that the bench never starts
  // stopped.
  explicit PanelBench(const std::string& panel_file);
  ~PanelBench();

  // What does not change while the panel runs: its size, each gauge with
  // its module, place, size, face and click areas, and every variable its
  // gauges read, with names and ranges. While the panel file will not load:
  // no gauges, the rest as the last load found it.
  std::string panel();
  // Runs one frame if one is due (after setting a variable, if given): a
  // live frame, or the next of a steps file playing. Answers the panel's
  // state, with the details of `gauge` (empty: none). The picture is left
  // out if the page already has its version; `held` says the page still
  // holds the button down.
  std::string tick(const std::string& gauge, std::optional<std::pair<uint32_t, double>> set, bool held,
                   uint64_t have_picture);
  std::string set_variable(const std::string& gauge, uint32_t id, double value);
  // The button goes down at panel pixel (x, y), on the gauge under it, and
  // stays down until release or until no page renews it; `click` numbers a
  // press and its release as on the module bench. The answer names the
  // gauge pressed (`pressed`, null on the background) and gives its details.
  std::string press(int x, int y, std::optional<uint64_t> click);
  std::string release(const std::string& gauge, std::optional<uint64_t> click);
  // Reads the panel file and loads its modules again, the variables kept:
  // after a fault, or to pick up a change. The panel starts afresh, unless
  // a recording is under way, which records the reload as a step.
  std::string reload(const std::string& gauge);
  // Starts a recording on a panel loaded afresh; stops one, or a play.
  std::string record(const std::string& gauge);
  std::string stop(const std::string& gauge);
  // The steps file of the last recording; BenchError 404 if there is none.
  std::string recording();
  // Plays a steps file (its text, named `name` in mistakes) on the panel
  // loaded afresh. A mistake in it, or a gauge it names that the panel
  // lacks, is a BenchError 400 and leaves the panel as it was.
  std::string play(const std::string& gauge, const std::string& steps, const std::string& name);
  // Checks the panel file and each module file once (a stat each). Once a
  // changed file has stayed the same between two checks (a build may still
  // be writing it) and none is still changing, the panel is loaded again
  // and its steps since the start run again. Returns whether a changed file
  // waits for the next check.
  bool follow_files();

 private:
  struct GaugeLog;
  // Reads the panel file afresh, over these variables; a failure stops the
  // panel with its reason (and is not thrown).
  void load(const host::VariableStore& variables);
  // The panel starts afresh: loaded again, its steps since the start begin
  // now, from the variables as they stand.
  void start_afresh();
  // Loads the panel again after a file changed and runs the steps since
  // the start on it, the variables then put back as they stood.
  void follow();
  host::VariableStore& variables();
  // Runs work on the panel; a fault stops it, kept as the reason until the
  // panel is loaded again.
  template <typename Work>
  void guarded(Work&& work);
  void run_frame();
  void run_live_frame();
  // What each piece of a frame does, live or played, recorded as a step.
  void frame_of_panel();
  bool press_gauge(const std::string& gauge, int x, int y);
  // One frame with the button down on the click the steps end with.
  void held_frame();
  void set_and_record(const host::Step& set);
  void run_and_record(const host::Step& step);
  bool run_piece(const PacedSteps::Piece& piece);
  // The button comes up; the sets made while it was down run now.
  void let_go();
  void stop_play();
  // What the module of a gauge just called and sent, in the gauge's log.
  void take_calls(const host::Panel::Placed& placed, bool append = false);
  void after_load();
  // The steps since the start, as a steps file: every variable the panel
  // reads as it was at the start, then the steps.
  std::string steps_file() const;
  // The gauge's place; BenchError 404 if the panel has no such gauge.
  const host::Panel::Placed& placed(const std::string& gauge);
  // A gauge a request names must be on the panel (while there is one).
  void check_gauge(const std::string& gauge);
  bool on_panel(const std::string& gauge) const;
  Json fault_or_null() const;
  // The panel's state, with the details of the gauge if the panel has it
  // (the panel file may place other gauges after a load).
  std::string state(const std::string& gauge, uint64_t have_picture, Json extra = Json::object());

  std::mutex lock_;
  std::string path_;
  std::unique_ptr<host::Panel> panel_;  // null while the panel file will not load
  host::VariableStore stopped_variables_;  // the variables while there is no panel
  std::string fault_;   // why the panel stopped; empty while it runs
  uint64_t loads_ = 0;  // numbers each load, failed ones too
  // The panel file and its modules' files, as the last load found them (a
  // load that failed keeps the modules of the one before).
  std::vector<FollowedFile> files_;
  // Every variable the panel's gauges read, in order, and the panel's
  // size, as the last load that read the panel file found them.
  std::vector<uint32_t> reads_;
  std::pair<int, int> size_;
  // The steps since the start, and the variables then.
  host::VariableStore start_variables_;
  std::vector<host::Step> steps_;
  bool recording_ = false;
  std::string recorded_;  // the last recording's steps file
  std::optional<PacedSteps> playing_;
  HeldButton button_;
  std::vector<host::Step> sets_while_held_;
  uint64_t frames_ = 0;
  Clock::time_point last_frame_{};
  std::map<std::string, GaugeLog> logs_;  // by gauge name
  std::map<const host::PanelHost*, size_t> key_events_taken_;
  LivePicture picture_;
};

}  // namespace gaugehost
