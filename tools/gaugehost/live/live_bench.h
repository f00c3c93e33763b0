#pragma once
// The state behind `gaugehost serve`: one panel host per module file, the
// gauges started in it, and for each gauge what a person at the bench sees:
// its picture, its element chain, the key events and service calls of its
// last frames, a button held down, and the steps since it started, from
// which a `gaugehost render` command and a steps file reproduce the
// picture. The host plays the simulator's side (a knob's OBS course becomes
// the OBS variable), as it does for every command.
//
// A module file that will not load (missing for a moment while a build
// relinks it, say) is a stopped module, like one that faulted: its fault is
// part of every answer about it, and a reload tries the file again. Every
// load, the first and each reload, lists the module's gauges and the
// variables each reads afresh, so a reload picks up a different build.
// Each load has a number, in every answer about the module, so that a page
// knows when what it keeps of the module is out of date.
//
// The bench follows the build: a module file that changed on disk is loaded
// again by itself, and every gauge started comes back as it stood, its
// recorded steps run again on the new build.
//
// Every public call takes one lock, so requests arriving on several threads
// never drive an emulator at once. Answers are JSON texts (UTF-8).
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/panel_host.h"
#include "host/steps.h"
#include "tools/gaugehost/live/bench_error.h"

namespace gaugehost {

class LiveBench {
 public:
  using Clock = std::chrono::steady_clock;
  // Frames run no faster than this, however many pages ask for them.
  static constexpr auto frame_interval = std::chrono::milliseconds(20);

  // Loads every module; throws HostError if one will not load, so that the
  // bench never starts with a module stopped.
  explicit LiveBench(const std::vector<std::string>& modules);
  ~LiveBench();

  // Every gauge of every module, for the picker, each with its module's
  // fault; a module that did not load is one entry without a gauge.
  std::string gauges();
  // What does not change while a gauge runs: its face, click areas and the
  // variables it reads, with names and ranges. For a module that did not
  // load, its fault and nothing else.
  std::string gauge(int module, const std::string& gauge);
  // Runs one frame if one is due (after setting a variable, if given), and
  // answers the gauge's state. The picture is left out if the page already
  // has its version. `held` says the page still holds the button down.
  std::string tick(int module, const std::string& gauge, std::optional<std::pair<uint32_t, double>> set, bool held,
                   uint64_t have_picture);
  std::string set_variable(int module, const std::string& gauge, uint32_t id, double value);
  // The button goes down at a face pixel; it stays down until release or
  // until no page renews it. `click` numbers a press and its release, so
  // that a release arriving before its press (requests overtake each other)
  // makes that press a click let go at once; without it, a release lets go
  // of whatever is held.
  std::string press(int module, const std::string& gauge, int x, int y, std::optional<uint64_t> click);
  std::string release(int module, const std::string& gauge, std::optional<uint64_t> click);
  // Loads the module file again after a fault (or to pick up a new build);
  // its gauges start afresh; the variables stay. A file that will not load
  // leaves the module stopped with the reason, which the answer names.
  std::string reload(int module);
  // Checks each module file once (a stat, no read). A file that changed
  // since it was loaded, and has not changed since the previous check (a
  // build may still be writing it), is loaded again, the variables kept,
  // and each gauge started runs its recorded steps again from its
  // variables at the start, in the order the gauges started: the same
  // build draws the same pictures again. A file that will not load stops
  // the module with the reason and is tried again once it changes; a gauge
  // the new build lacks keeps its steps for a build that has it again.
  // Returns whether a changed file waits for the next check.
  bool follow_files();

 private:
  struct Module;
  struct Gauge;
  // The one load of a module file, at the start and on every reload: a
  // failure stops the module with its reason and is thrown on.
  static void load(Module& m);
  // Loads a changed file and brings its gauges back (follow_files).
  void follow(Module& m);
  void replay(Module& m);
  Module& module_at(int module);
  Gauge& gauge_in(Module& m, const std::string& gauge);  // starts it on first use
  void start(Module& m, Gauge& g);
  void run_frame(Module& m, Gauge& g);
  // The button comes up; the sets made while it was down join the steps.
  static void let_go(Gauge& g);
  // What the module just called (kept for the page), and the key events
  // among it, which the simulator applies.
  void take_calls(Module& m, Gauge& g);
  void take_key_events(Module& m, Gauge& g);
  // Sets a variable, and records the set in every started gauge that reads it.
  void set_and_record(Module& m, uint32_t id, double value);
  std::string state(Module& m, Gauge& g, uint64_t have_picture);
  // The state of a gauge of a module that did not load: its fault, no
  // picture, nothing read.
  std::string stopped_state(Module& m, const std::string& gauge);
  std::string render_command(const Module& m, const Gauge& g) const;
  // The same as steps of the step language: the variables at the start, a
  // frame, then each click or set and a frame after it; and as the text of
  // a steps file that `gaugehost render --steps` reads.
  static std::vector<host::Step> recorded_steps(const Gauge& g);
  std::string steps_file(const Module& m, const Gauge& g) const;
  // Runs work on the module; a fault stops the module and is kept as its
  // reason, to be shown until the module is loaded again.
  template <typename Work>
  void guarded(Module& m, Work&& work);

  std::mutex lock_;
  std::vector<std::unique_ptr<Module>> modules_;
};

}  // namespace gaugehost
