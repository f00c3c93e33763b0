#pragma once
// The state behind `gaugehost serve`: one panel host per module file, the
// gauges started in it, and for each gauge what a person at the bench sees:
// its picture, its element chain, the key events and service calls of its
// last frames, a button held down, and the steps since it started, from
// which a `gaugehost render` command reproduces the picture. It also stands
// in for the simulator's side of the key events: an OBS course sent by a
// knob becomes the value of the OBS variable.
//
// Every public call takes one lock, so requests arriving on several threads
// never drive an emulator at once. Answers are JSON texts.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/panel_host.h"

namespace gaugehost {

// A request the bench refuses: an HTTP status and a one-line reason.
struct BenchError : std::runtime_error {
  BenchError(int status, const std::string& reason) : std::runtime_error(reason), status(status) {}
  int status;
};

class LiveBench {
 public:
  using Clock = std::chrono::steady_clock;
  // Frames run no faster than this, however many pages ask for them.
  static constexpr auto frame_interval = std::chrono::milliseconds(20);
  // A held button is let go if no page says it is still held for this long.
  static constexpr auto hold_lease = std::chrono::milliseconds(1500);

  // Loads every module; throws HostError if one will not load.
  explicit LiveBench(const std::vector<std::string>& modules);
  ~LiveBench();

  // Every gauge of every module, for the picker.
  std::string gauges();
  // What does not change while a gauge runs: its face, click areas and the
  // variables it reads, with names and ranges.
  std::string gauge(int module, const std::string& gauge);
  // Runs one frame if one is due (after setting a variable, if given), and
  // answers the gauge's state. The picture is left out if the page already
  // has its version. `held` says the page still holds the button down.
  std::string tick(int module, const std::string& gauge, std::optional<std::pair<uint32_t, double>> set, bool held,
                   uint64_t have_picture);
  std::string set_variable(int module, const std::string& gauge, uint32_t id, double value);
  // The button goes down at a face pixel; it stays down until release or
  // until no page renews it.
  std::string press(int module, const std::string& gauge, int x, int y);
  std::string release(int module, const std::string& gauge);
  // Loads the module file again after a fault (or to pick up a new build);
  // its gauges start afresh; the variables stay.
  std::string reload(int module);

 private:
  struct Module;
  struct Gauge;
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
  std::string render_command(const Module& m, const Gauge& g) const;
  // Runs work on the module; a fault stops the module and is kept as its
  // reason, to be shown until a reload.
  template <typename Work>
  void guarded(Module& m, Work&& work);

  std::mutex lock_;
  std::vector<std::unique_ptr<Module>> modules_;
};

}  // namespace gaugehost
