// The live bench behind `gaugehost serve`, on a panel file and on modules
// served alone (a panel made from them): a press at a panel pixel reaches
// the gauge under it; a quick click is one step; a recording plays back on
// a panel loaded afresh to the picture seen when it stopped, its variables
// to their very bytes; it follows the build, a module that will not load or
// faults stopping alone while the others go on. (Its memory over a long
// run: live_bench_memory_test.cpp.)
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include "host/module/gauge_calls.h"
#include "host/panel/panel_file.h"
#include "host/load/picture_file.h"
#include "host/steps/step_runner.h"
#include "host/sim/variable_store.h"
#include "tests/support/json_answer.h"
#include "tests/support/module_records.h"
#include "tests/support/test_folder.h"
#include "tests/support/webp_frames.h"
#include "tools/gaugehost/commands/commands.h"
#include "tools/gaugehost/live/base64.h"
#include "tools/gaugehost/live/live_bench.h"
#include "tools/gaugehost/live/live_png.h"

namespace {

namespace fs = std::filesystem;
using gaugehost::LiveBench;
using nlohmann::json;

fs::path built(const std::string& file) { return fs::path(GAUGE_MODULE_DIR) / file; }

// What a bench serves: the KI 204 at two thirds of its size, the KI 203 at
// its own, and a module file of the test's own (a copy, to be rebuilt under
// the bench) with the gauge `own_gauge`; in a panel file, or the modules
// given alone.
struct Served {
  test::TestFolder folder;
  fs::path module = folder.path / "own.gau";
  fs::path panel = folder.path / "panel.toml";
  bool panel_file;

  Served(bool panel_file, const std::string& own_build, const std::string& own_gauge) : panel_file(panel_file) {
    fs::copy_file(built(own_build), module);
    std::ofstream(panel) << "size = [720, 280]\n"
                         << place(test::module_path("navrecv"), "ki204", "10, 10", "168, 169")
                         << place(test::module_path("navrecv"), "ki203", "190, 10", "")
                         << place(module.string(), own_gauge, "460, 10", "");
  }
  std::vector<std::string> files() const {
    if (panel_file) return {panel.string()};
    return {test::module_path("navrecv"), module.string()};
  }
  const char* what() const { return panel_file ? "a panel file" : "modules served alone"; }
  static std::string place(const std::string& module, const std::string& gauge, const std::string& at,
                           const std::string& size) {
    return "[[gauge]]\nmodule = \"" + module + "\"\nname = \"" + gauge + "\"\nat = [" + at + "]\n" +
           (size.empty() ? "" : "size = [" + size + "]\n");
  }
  // A build written over the module file in place, as a linker does.
  void put_build(const std::string& file) const { fs::copy_file(built(file), module, fs::copy_options::overwrite_existing); }
};

json tick(LiveBench& bench, const std::string& gauge = "") {
  return test::parse_answer(bench.tick(gauge, std::nullopt, false, 0));
}

// The state once the bench has run `frames` more frames (at most one every
// frame interval), the page saying whether the button is still held.
json after_frames(LiveBench& bench, int frames, const std::string& gauge = "", bool held = false) {
  const uint64_t target = tick(bench, gauge).at("frame").get<uint64_t>() + uint64_t(frames);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    const json state = test::parse_answer(bench.tick(gauge, std::nullopt, held, 0));
    if (state.at("frame") >= target || std::chrono::steady_clock::now() > deadline) return state;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

json value_of(const json& state, uint32_t id) {
  for (const json& v : state.at("variables"))
    if (v.at("id") == id) return v.at("value");
  return nullptr;
}

std::string picture(LiveBench& bench) { return tick(bench).at("picture").at("png"); }

// The fault of the module of that file, as every answer gives it.
json module_fault(const json& answer, const std::string& file) {
  for (const json& m : answer.at("modules"))
    if (m.at("file") == file) return m.at("fault");
  return "no module " + file;
}

// The panel pixel over face pixel (x, y) of a gauge, wherever the bench
// placed it and at whatever size.
std::pair<int, int> panel_pixel(LiveBench& bench, const std::string& gauge, int x, int y) {
  const json panel = test::parse_answer(bench.panel());
  for (const json& g : panel.at("gauges")) {
    if (g.at("gauge") != gauge) continue;
    const auto at = [](int face, int place, int size, int face_size) {
      return place + (face * size + face_size - 1) / face_size;  // the first pixel that maps back to it
    };
    return {at(x, g.at("x"), g.at("width"), g.at("faceWidth")), at(y, g.at("y"), g.at("height"), g.at("faceHeight"))};
  }
  ADD_FAILURE() << "no gauge " << gauge;
  return {0, 0};
}

json press(LiveBench& bench, const std::string& gauge, int x, int y, std::optional<uint64_t> click) {
  const auto [px, py] = panel_pixel(bench, gauge, x, y);
  return test::parse_answer(bench.press(px, py, click));
}

// Face pixels of the click areas: a knob's upper half, the readout switch.
constexpr int knob_up[] = {48, 219};
constexpr int readout[] = {82, 164};

void follow_until_settled(LiveBench& bench) {
  for (int checks = 0; bench.follow_files(); ++checks) ASSERT_LT(checks, 3) << "a file that does not settle";
}

// Powers the panel, sets the courses, turns the KI 204's knob up held for
// a few frames and its readout on, turns the KI 203's knob once, and moves
// the KI 229's heading between frames.
void drive(LiveBench& bench) {
  bench.set_variable("", 773, 1);
  bench.set_variable("", 45, 100);
  bench.set_variable("", 54, 200);
  after_frames(bench, 2);
  press(bench, "ki204", knob_up[0], knob_up[1], 1);
  after_frames(bench, 3, "", true);
  bench.release("", 1);
  press(bench, "ki204", readout[0], readout[1], 2);
  bench.release("", 2);
  after_frames(bench, 1);
  press(bench, "ki203", knob_up[0], knob_up[1], 3);
  bench.release("", 3);
  for (double heading : {10.0, 20.0, 30.0}) {
    bench.set_variable("", 81, heading);
    after_frames(bench, 1);
  }
  bench.set_variable("", 619, 1);
  after_frames(bench, 2);
}

TEST(LiveBench, APressAtAPanelPixelReachesTheGaugeUnderItAtItsFacePixel) {
  for (bool panel_file : {true, false}) {
    const Served served(panel_file, "ampmeter.gau", "ampmeter");
    SCOPED_TRACE(served.what());
    LiveBench bench(served.files());
    bench.set_variable("", 773, 1);
    after_frames(bench, 1);
    struct Press {
      std::string gauge;
      int x, y;
      const char* sent;  // the key event the gauge sent, "" for none
    };
    const Press presses[] = {
        {"ki204", knob_up[0], knob_up[1], "65716"},
        {"ki203", knob_up[0], knob_up[1], "65717"},
        {"ampmeter", 100, 80, ""},  // no click area
    };
    for (const Press& p : presses) {
      SCOPED_TRACE(p.gauge);
      const json pressed = press(bench, p.gauge, p.x, p.y, std::nullopt);
      bench.release("", std::nullopt);
      EXPECT_EQ(pressed.at("pressed"), p.gauge);
      const json events = pressed.at("keyEvents");
      EXPECT_EQ(events.empty(), *p.sent == '\0') << events;
      if (!events.empty()) EXPECT_EQ(std::to_string(events.back().at("id").get<int>()), p.sent);
    }
    // The panel between the gauges, or beside it.
    const json panel = test::parse_answer(bench.panel());
    EXPECT_EQ(test::parse_answer(bench.press(panel.at("width").get<int>() - 1, panel.at("height").get<int>() - 1,
                                             std::nullopt)).at("pressed"), nullptr);
    EXPECT_THROW(bench.press(panel.at("width"), 0, std::nullopt), gaugehost::LiveError);
    // Each key event is logged with the gauge that sent it; the simulator
    // took each knob's course, for every module alike.
    const json ki204 = tick(bench, "ki204");
    EXPECT_EQ(ki204.at("keyEvents").size(), 1u) << ki204.at("keyEvents");
    EXPECT_EQ(value_of(ki204, 45), 1);
    EXPECT_EQ(value_of(ki204, 54), 1);
    EXPECT_THROW(tick(bench, "ki999"), gaugehost::LiveError);
  }
}

// A quick click (released before the first repeat) is one step and turns
// the KI 204's course by exactly one, recorded as `click ki204 48 219 0`
// and the frames meanwhile; a long hold repeats by the host's rule and is
// recorded with its frames held, which turn the course as far again.
TEST(LiveBench, AQuickClickIsOneStepAndAHoldRepeatsByTheHostsRule) {
  for (bool panel_file : {true, false}) {
    const Served served(panel_file, "ampmeter.gau", "ampmeter");
    SCOPED_TRACE(served.what());
    LiveBench bench(served.files());
    bench.keep_recordings_in(served.folder.path.string());
    bench.set_variable("", 773, 1);
    bench.set_variable("", 45, 100);
    after_frames(bench, 2);
    bench.record("");
    after_frames(bench, 1);  // the knob takes its course from the variable at its first frame
    press(bench, "ki204", knob_up[0], knob_up[1], 1);
    after_frames(bench, 2, "", true);
    bench.release("", 1);
    const json clicked = after_frames(bench, 2);
    EXPECT_EQ(value_of(clicked, 45), 101) << "a quick click";

    press(bench, "ki204", knob_up[0], knob_up[1], 2);
    after_frames(bench, host::click_repeat_delay_frames + 4 * host::click_repeat_interval_frames, "", true);
    bench.release("", 2);
    const json held = after_frames(bench, 1);
    const std::string steps = test::parse_answer(bench.stop("")).at("steps");
    EXPECT_TRUE(std::regex_search(steps, std::regex("\nclick ki204 48 219 0\nframes [0-9]+\nclick ki204 48 219 ")))
        << steps;
    std::smatch hold;
    ASSERT_TRUE(std::regex_search(steps, hold, std::regex("\nclick ki204 48 219 ([0-9]+)\nframes [0-9]+\n$"))) << steps;
    int turned = 1;
    for (int frame = 1; frame <= std::stoi(hold[1]); ++frame) turned += host::repeats_after_held_frame(frame);
    EXPECT_GE(turned, 5);
    EXPECT_EQ(value_of(held, 45), 101 + turned) << "the hold as recorded:\n" << steps;
  }
}

// A page that presses holds the button as its own: another page's press is
// refused (409) and its release and renewal let go of nothing, so the hold
// runs on as if alone; once it is let go, the other page's press is taken.
// A request that names no page lets go of any hold, as before.
TEST(LiveBench, APageHoldsTheButtonAsItsOwnAgainstAnotherPage) {
  const Served served(true, "ampmeter.gau", "ampmeter");
  LiveBench bench(served.files());
  bench.set_variable("", 773, 1);
  bench.set_variable("", 45, 100);
  after_frames(bench, 2);
  const auto [px, py] = panel_pixel(bench, "ki204", knob_up[0], knob_up[1]);
  const auto held = [&] { return tick(bench).at("held").get<bool>(); };
  (void)bench.press(px, py, 1, "a");
  after_frames(bench, 2, "", true);
  try {
    (void)bench.press(px, py, 2, "b");
    ADD_FAILURE() << "another page's press was taken while page a holds the button";
  } catch (const gaugehost::LiveError& e) {
    EXPECT_EQ(e.status, 409);
  }
  (void)bench.release("", 2, "b");
  (void)bench.release("", std::nullopt, "b");
  (void)bench.renew_hold("b");
  EXPECT_TRUE(held()) << "page b let go of page a's hold";
  (void)bench.release("", 1, "a");
  EXPECT_FALSE(held());
  (void)bench.press(px, py, 3, "b");
  EXPECT_TRUE(held()) << "page b's press once page a let go";
  (void)bench.release("", std::nullopt, "");
  EXPECT_FALSE(held()) << "a release that names no page";
}

// Record on a panel driven a while, some of everything, Stop; then the
// panel loaded again with other variables, and the recording played: the
// same picture as at Stop. `gaugehost render --steps` on the panel file
// draws it too.
TEST(LiveBench, ARecordingPlaysBackOnAPanelLoadedAfreshToThePictureAtStop) {
  for (bool panel_file : {true, false}) {
    const Served served(panel_file, "ampmeter.gau", "ampmeter");
    SCOPED_TRACE(served.what());
    LiveBench bench(served.files());
    bench.keep_recordings_in(served.folder.path.string());
    // Before Record: state a recording must not depend on.
    bench.set_variable("", 773, 1);
    bench.set_variable("", 352, 5000);
    press(bench, "ki204", readout[0], readout[1], std::nullopt);
    bench.release("", std::nullopt);
    after_frames(bench, 2);

    ASSERT_TRUE(test::parse_answer(bench.record("")).at("recording"));
    drive(bench);
    const json stopped = test::parse_answer(bench.stop(""));
    const std::string steps = stopped.at("steps");
    const std::string at_stop = picture(bench);
    EXPECT_EQ(steps, bench.recording());
    EXPECT_NE(steps.find("set 352 5000\n"), std::string::npos) << "the variables at the start:\n" << steps;

    bench.reload("", std::nullopt);
    for (uint32_t id : {773u, 45u, 352u, 81u}) bench.set_variable("", id, 7);
    after_frames(bench, 2);
    ASSERT_TRUE(picture(bench) != at_stop);
    const json playing = test::parse_answer(bench.play("", steps, "recording.steps"));
    EXPECT_FALSE(playing.at("playing").is_null());
    json state = tick(bench);
    for (int ticks = 0; !state.at("playing").is_null() && ticks < 20000; ++ticks) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      state = tick(bench);
    }
    ASSERT_TRUE(state.at("playing").is_null());
    EXPECT_TRUE(state.at("fault").is_null()) << state.at("fault");
    EXPECT_TRUE(picture(bench) == at_stop) << "the picture played back differs";

    if (!panel_file) continue;
    std::unique_ptr<host::Panel> panel = host::read_panel_file(served.panel.string());
    host::StepRunner runner(*panel);
    std::istringstream in(steps);
    for (const host::Step& s : host::parse_steps(in, "recording.steps")) runner.run(s);
    EXPECT_TRUE(gaugehost::base64(gaugehost::live_png(panel->render())) == at_stop)
        << "the recording run by the step runner draws another picture";
  }
}

// Each Record writes its own file as it grows, in the recordings' folder;
// a Record or Play from another page while one is under way is refused
// with the reason and leaves it as it was, unless it asks to end it, which
// saves it whole and goes on; the server's stop completes the one under way.
TEST(LiveBench, ARecordOrPlayOverARecordingIsRefusedUnlessItAsksToEndIt) {
  const Served served(true, "ampmeter.gau", "ampmeter");
  LiveBench bench(served.files());
  std::vector<std::string> told;
  bench.keep_recordings_in(served.folder.path.string(), [&](const std::string& line) { told.push_back(line); });
  const std::regex name(R"(recording-\d{8}-\d{6}(-\d+)?\.steps)");
  const auto text_of = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  const std::string first = test::parse_answer(bench.record("")).at("recordingFile");
  EXPECT_EQ(fs::path(first).parent_path(), served.folder.path);
  EXPECT_TRUE(std::regex_match(fs::path(first).filename().string(), name)) << first;
  EXPECT_TRUE(fs::exists(first + ".partial"));
  ASSERT_EQ(told, std::vector<std::string>{"recording to " + first});
  bench.set_variable("", 45, 123);
  after_frames(bench, 2);
  for (const auto& [what, refused] : std::vector<std::pair<const char*, std::function<void()>>>{
           {"Record", [&] { bench.record(""); }}, {"Play", [&] { bench.play("", "frames 2\n", "steps"); }}}) {
    SCOPED_TRACE(what);
    try {
      refused();
      ADD_FAILURE() << "not refused";
    } catch (const gaugehost::LiveError& e) {
      EXPECT_EQ(e.status, 409);
      EXPECT_TRUE(std::regex_match(e.what(), std::regex(R"(a recording is under way \(\d+ steps\): Stop it first, or ask to end it)")))
          << e.what();
    }
    const json state = tick(bench);
    EXPECT_TRUE(state.at("recording"));
    EXPECT_EQ(state.at("recordingFile"), first);
  }
  bench.set_variable("", 45, 124);
  after_frames(bench, 2);

  // Ended by the next Record: saved whole, the sets before and after the refusals in it.
  const std::string second = test::parse_answer(bench.record("", true)).at("recordingFile");
  EXPECT_NE(second, first);
  EXPECT_FALSE(fs::exists(first + ".partial"));
  const std::string saved = text_of(first);
  EXPECT_NE(saved.find("\nset 45 123\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\nset 45 124\n"), std::string::npos) << saved;
  EXPECT_EQ(bench.recording(), saved);
  EXPECT_TRUE(fs::exists(second + ".partial"));
  bench.set_variable("", 45, 125);
  after_frames(bench, 2);

  EXPECT_EQ(bench.finish_recording(), second);
  EXPECT_FALSE(bench.recording_now());
  EXPECT_FALSE(fs::exists(second + ".partial"));
  EXPECT_NE(text_of(second).find("\nset 45 125\n"), std::string::npos);
  EXPECT_EQ(text_of(second).find("\nset 45 123\n"), std::string::npos);
  ASSERT_EQ(told.size(), 4u);
  EXPECT_TRUE(told[1].starts_with("recorded ") && told[1].ends_with(" to " + first)) << told[1];
  EXPECT_TRUE(told[3].ends_with(" to " + second)) << told[3];
}

// A sweep on the live panel is the step language's sweep: a set before
// each live frame to the values the sweep step gives, written down as sets
// and frames; back and forth it is two sweeps in turn until stopped. Values
// that make no sweep are refused, and so is a sweep while a file plays; Play
// stops one.
TEST(LiveBench, ASweepSetsTheSweepStepsValuesBeforeEachLiveFrame) {
  const Served served(true, "ampmeter.gau", "ampmeter");
  const std::chrono::microseconds pace{2000};
  LiveBench bench(served.files(), pace);
  bench.keep_recordings_in(served.folder.path.string());
  bench.set_variable("", 352, 5000);
  // The values the ammeter's current takes in a recording, after its start.
  const auto swept = [&](const std::string& steps) {
    std::istringstream in(steps);
    std::vector<double> values;
    bool start = true;
    for (const host::Step& s : host::parse_steps(in, "recording.steps")) {
      if (s.kind != host::Step::Kind::set || s.id != 352) continue;
      if (!std::exchange(start, false)) values.push_back(s.value);
    }
    return values;
  };
  const double seconds = 5 * pace.count() / 1e6;  // five frames
  const host::Step step = host::Step::sweep(352, 0, 100, 5);

  bench.record("");
  json state = test::parse_answer(bench.sweep("", 352, 0, 100, seconds, false));
  EXPECT_EQ(state.at("sweeping"), (json{{"id", 352}, {"bounce", false}}));
  for (int ticks = 0; !state.at("sweeping").is_null() && ticks < 20000; ++ticks) state = after_frames(bench, 1);
  EXPECT_EQ(value_of(state, 352), 100);
  std::string steps = test::parse_answer(bench.stop("")).at("steps");
  std::vector<double> expected;
  for (int k = 0; k < step.count; ++k) expected.push_back(step.sweep_value(k));
  EXPECT_EQ(swept(steps), expected) << steps;
  EXPECT_NE(steps.find("set 352 25\nframes 1\nset 352 50\nframes 1\n"), std::string::npos) << steps;

  bench.record("");
  bench.sweep("", 352, 0, 100, seconds, true);
  after_frames(bench, 12);
  EXPECT_FALSE(tick(bench).at("sweeping").is_null()) << "a sweep back and forth goes on";
  EXPECT_TRUE(test::parse_answer(bench.stop_sweep("")).at("sweeping").is_null());
  steps = test::parse_answer(bench.stop("")).at("steps");
  const std::vector<double> values = swept(steps);
  ASSERT_GE(values.size(), 12u) << steps;
  const std::vector<double> there_and_back = {0, 25, 50, 75, 100, 100, 75, 50, 25, 0, 0, 25};
  EXPECT_EQ(std::vector<double>(values.begin(), values.begin() + 12), there_and_back) << steps;

  const auto status = [&](const std::function<void()>& request) {
    try {
      request();
    } catch (const gaugehost::LiveError& e) {
      return e.status;
    }
    return 200;
  };
  const double nan = std::nan("");
  for (const std::tuple<double, double, double> bad : {std::tuple{nan, 1.0, 1.0}, {0.0, HUGE_VAL, 1.0}, {0.0, 1.0, 0.0},
                                                       {0.0, 1.0, -1.0}, {0.0, 1.0, nan}, {0.0, 1.0, 1e12}}) {
    const auto [from, to, time] = bad;
    EXPECT_EQ(status([&, from = from, to = to, time = time] { bench.sweep("", 352, from, to, time, false); }), 400)
        << from << " " << to << " " << time;
  }
  bench.sweep("", 352, 0, 100, 1, true);
  EXPECT_TRUE(test::parse_answer(bench.play("", "frames 1000\n", "steps")).at("sweeping").is_null())
      << "Play stops a sweep";
  EXPECT_EQ(status([&] { bench.sweep("", 352, 0, 100, 1, false); }), 409);
}

// Variables whose bytes no plain number writes again: an integer variable
// with bytes above its integer, and a NaN with a payload. A recording
// starts from them, and writes each one's very bytes.
TEST(LiveBench, ARecordingWritesTheVariablesAtItsStartToTheirVeryBytes) {
  const Served served(true, "ampmeter.gau", "ampmeter");
  LiveBench bench(served.files());
  bench.keep_recordings_in(served.folder.path.string());
  const std::pair<uint32_t, uint64_t> odd[] = {{43, 0x0000000100000002}, {45, 0x7FF8000000000001},
                                               {352, 0xFFF0000000000123}};
  std::string file;
  for (const auto& [id, bits] : odd) file += "set " + std::to_string(id) + " 0x" + [](uint64_t b) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(b));
    return std::string(text);
  }(bits) + "\n";
  bench.play("", file + "frames 1\n", "odd.steps");
  for (int ticks = 0; !tick(bench).at("playing").is_null() && ticks < 1000; ++ticks)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  bench.record("");
  after_frames(bench, 1);
  const std::string steps = test::parse_answer(bench.stop("")).at("steps");
  std::istringstream in(steps);
  host::VariableStore played;
  for (const host::Step& s : host::parse_steps(in, "recording.steps"))
    if (s.kind == host::Step::Kind::set) host::apply_set(played, s);
  for (const auto& [id, bits] : odd) EXPECT_EQ(played.raw(id), bits) << "variable " << id << " in\n" << steps;
}


// The Reproduce box's command and steps file, run by `gaugehost render`,
// draw the picture the bench shows: the panel's, or the gauge's at its
// place on the panel made from the modules.
TEST(LiveBench, TheReproduceBoxDrawsThePictureSeen) {
  for (bool panel_file : {true, false}) {
    const Served served(panel_file, "ampmeter.gau", "ampmeter");
    SCOPED_TRACE(served.what());
    LiveBench bench(served.files());
    drive(bench);
    const json state = after_frames(bench, 1, "ki204");
    const fs::path steps = served.folder.path / "reproduce.steps", seen = served.folder.path / "seen.png",
                   drawn = served.folder.path / "drawn.png";
    std::ofstream(steps) << state.at("reproduce").at("steps").get<std::string>();
    EXPECT_EQ(state.at("reproduce").at("steps"), bench.reproduce("ki204"));
    std::ofstream(seen, std::ios::binary) << test::from_base64(state.at("picture").at("png"));
    const host::Image picture = host::read_png_file(seen.string());

    const std::string command = state.at("reproduce").at("command");
    const gaugehost::Args render =
        panel_file ? gaugehost::Args{served.panel.string(), "--steps", steps.string(), "-o", drawn.string()}
                   : gaugehost::Args{test::module_path("navrecv"), "ki204", "--steps", steps.string(), "-o", drawn.string()};
    EXPECT_EQ(command, "gaugehost render " + render[0] + (panel_file ? "" : " ki204") + " --steps reproduce.steps -o " +
                           (panel_file ? "panel.png" : "ki204.png"));
    testing::internal::CaptureStdout();
    ASSERT_EQ(gaugehost::cmd_render(render), 0);
    testing::internal::GetCapturedStdout();
    const host::Image image = host::read_png_file(drawn.string());
    const auto [x, y] = panel_file ? std::pair{0, 0} : panel_pixel(bench, "ki204", 0, 0);
    int differing = 0;
    for (int row = 0; row < image.height; ++row)
      for (int column = 0; column < image.width; ++column)
        differing += image.at(column, row) != picture.at(x + column, y + row);
    EXPECT_EQ(differing, 0) << "of " << image.width << " x " << image.height << " pixels";
  }
}

TEST(LiveBench, AStepsFileWithAMistakeOrAGaugeThePanelLacksIsRefusedAndChangesNothing) {
  const Served served(true, "ampmeter.gau", "ampmeter");
  LiveBench bench(served.files());
  bench.set_variable("", 773, 1);
  const uint64_t load = tick(bench).at("load");
  for (const auto& [steps, reason] : {std::pair{"frames 2\nclick ki204 1 2\n", "recording.steps:2: click takes"},
                                      std::pair{"frame ki205\n", "no gauge \"ki205\""}}) {
    try {
      bench.play("", steps, "recording.steps");
      ADD_FAILURE() << steps << " played";
    } catch (const gaugehost::LiveError& e) {
      EXPECT_EQ(e.status, 400);
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
    }
  }
  const json state = tick(bench);
  EXPECT_EQ(state.at("load"), load) << "the panel was loaded again";
  EXPECT_TRUE(state.at("playing").is_null());
  EXPECT_THROW(bench.recording(), gaugehost::LiveError) << "nothing was recorded";
}

// A module file rewritten under the bench (the same build, or another build
// of the same gauges) is loaded again by itself once it settles, with every
// gauge as it stood.
TEST(LiveBench, ARebuiltModuleIsLoadedAgainWithItsGaugesAsTheyStood) {
  for (bool panel_file : {true, false}) {
    for (const char* rebuild : {"navrecv.gau", "navrecv_p6.gau"}) {
      // Served alone, the own build's gauges are the KI 204 and KI 203 driven.
      const Served served(panel_file, "navrecv.gau", "ki229");
      SCOPED_TRACE(served.what() + std::string(", ") + rebuild);
      LiveBench bench(panel_file ? served.files()
                                 : std::vector<std::string>{served.module.string(), test::module_path("ampmeter")});
      drive(bench);
      const json before = after_frames(bench, 1, "ki229");
      const std::string before_picture = picture(bench);

      served.put_build(rebuild);
      EXPECT_TRUE(bench.follow_files()) << "loaded before the file could settle";
      follow_until_settled(bench);
      const json after = after_frames(bench, 1, "ki229");
      EXPECT_EQ(after.at("load"), before.at("load").get<int>() + 1);
      EXPECT_TRUE(picture(bench) == before_picture) << "the panel came back otherwise";
      for (const char* kept : {"variables", "keyEvents", "modules"}) EXPECT_EQ(after.at(kept), before.at(kept)) << kept;
    }
  }
}

// A panel file changed under the bench places its gauges anew: the panel
// starts afresh on it, the variables kept; one that will not load leaves
// the panel going as it was, with the reason.
TEST(LiveBench, AChangedPanelFileStartsThePanelAfreshOnIt) {
  const Served served(true, "ampmeter.gau", "ampmeter");
  LiveBench bench(served.files());
  drive(bench);
  const json before = after_frames(bench, 1);
  const std::string text = [&] {
    std::ifstream in(served.panel);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  // A gauge its module lacks, and a line that is no TOML: the panel file's
  // fault, not the module's.
  for (const std::string& broken_text : {std::string(text).replace(text.find("\"ki203\""), 7, "\"ki205\""),
                                         std::string("size = [720, 280]\nbroken")}) {
    std::ofstream(served.panel) << broken_text;
    follow_until_settled(bench);
    const json broken = after_frames(bench, 1);
    ASSERT_TRUE(broken.at("fault").is_string()) << broken_text;
    EXPECT_TRUE(std::regex_search(broken.at("fault").get<std::string>(), std::regex("panel\\.toml:[0-9]+: ")))
        << broken.at("fault");
    for (const json& m : broken.at("modules")) EXPECT_EQ(m.at("fault"), nullptr) << broken.at("fault");
    EXPECT_NE(broken.at("frame"), before.at("frame")) << "the panel stopped";
  }

  std::string moved = text;
  moved.replace(moved.find("at = [190, 10]"), 14, "at = [200, 12]");
  std::ofstream(served.panel) << moved;
  follow_until_settled(bench);
  const json after = after_frames(bench, 1);
  EXPECT_TRUE(after.at("fault").is_null()) << after.at("fault");
  EXPECT_EQ(after.at("variables"), before.at("variables"));
  EXPECT_EQ(panel_pixel(bench, "ki203", 0, 0), std::pair(200, 12));
}

// A module file that will not load for a while, as a build relinks it, or a
// build that faults: that module stops with the reason, in every answer and
// without an error, while the other module's gauges go on; the good build
// back brings it back as it stood. Reload of the module tries it at once.
TEST(LiveBench, AModuleThatWillNotLoadOrFaultsStopsAloneUntilTheGoodBuildIsBack) {
  struct Interruption {
    const char* what;
    const char* good;  // the build served, and put back
    const char* gauge;
    std::function<void(const Served&)> put_bad;
    const char* reason;  // in the fault
  };
  const Interruption interruptions[] = {
      {"missing", "ampmeter.gau", "ampmeter", [](const Served& s) { fs::remove(s.module); }, "cannot open"},
      {"half written", "ampmeter.gau", "ampmeter",
       [](const Served& s) { fs::resize_file(s.module, fs::file_size(s.module) / 2); }, "own.gau"},
      {"a faulting build", "broken_none.gau", "broken", [](const Served& s) { s.put_build("broken_null_write.gau"); },
       "unmapped"},
  };
  for (bool panel_file : {true, false}) {
    for (const Interruption& c : interruptions) {
      const Served served(panel_file, c.good, c.gauge);
      SCOPED_TRACE(served.what() + std::string(", ") + c.what);
      LiveBench bench(served.files());
      drive(bench);
      const json before = after_frames(bench, 1, "ki204");
      const std::string before_picture = picture(bench);

      c.put_bad(served);
      follow_until_settled(bench);
      const json stopped = after_frames(bench, 1, "ki204");
      const json fault = module_fault(stopped, "own.gau");
      ASSERT_TRUE(fault.is_string()) << stopped.at("modules");
      EXPECT_NE(fault.get<std::string>().find(c.reason), std::string::npos) << fault;
      EXPECT_EQ(module_fault(stopped, "navrecv.gau"), nullptr);
      for (const std::string& answer : {bench.panel(), bench.set_variable("ki204", 45, 300),
                                        bench.release("ki204", 9), bench.tick("ki204", std::nullopt, false, 0)})
        EXPECT_EQ(module_fault(test::parse_answer(answer), "own.gau"), fault);
      // The other module goes on: its course follows the variable.
      const json going_on = after_frames(bench, 2, "ki204");
      EXPECT_TRUE(going_on.at("picture").at("png") != stopped.at("picture").at("png")) << "the KI 204 stood still";
      EXPECT_EQ(test::parse_answer(bench.reload("", 1)).at("modules").at(1).at("fault").is_string(), true)
          << "Reload of the module while its file is bad";
      follow_until_settled(bench);
      bench.set_variable("", 45, value_of(before, 45).get<double>());  // the course back
      (void)after_frames(bench, 2, "ki204");
      EXPECT_TRUE(picture(bench) == before_picture) << "the KI 204 drawn elsewhere while the other module stood";

      served.put_build(c.good);
      follow_until_settled(bench);
      const json back = after_frames(bench, 1, "ki204");
      EXPECT_EQ(module_fault(back, "own.gau"), nullptr);
      EXPECT_TRUE(picture(bench) == before_picture) << "the panel came back otherwise";
      EXPECT_EQ(back.at("variables"), before.at("variables"));
      EXPECT_EQ(back.at("keyEvents"), before.at("keyEvents"));
    }
  }
}

// The panel runs by run_due_frame (a thread of the server calls it), not
// by requests; a page's stream waits for a change and takes the picture at
// its scale, drawn once a change for all pages at that scale.
TEST(LiveBench, ThePanelRunsAtItsOwnPaceAndEachScaleIsDrawnOnceAChange) {
  const Served served(true, "ampmeter.gau", "ampmeter");
  LiveBench bench(served.files(), std::chrono::milliseconds(0));
  const auto view = [&](uint64_t seen, double scale, int wait_ms = 0) {
    std::optional<LiveBench::View> v = bench.next_view(seen, scale, "ki204", false, std::chrono::milliseconds(wait_ms));
    EXPECT_TRUE(v.has_value());
    return v.value_or(LiveBench::View{});
  };
  for (int k = 0; k < 3; ++k) bench.run_due_frame();
  const LiveBench::View first = view(0, 1);
  ASSERT_TRUE(first.changed && first.picture);
  EXPECT_EQ(first.frame, 3u);
  EXPECT_EQ(first.picture->width, 720);
  EXPECT_EQ(view(0, 1).picture, first.picture) << "drawn again for a second page at the same scale";
  const LiveBench::View twice = view(0, 2);
  EXPECT_EQ(twice.picture->width, 1440);
  EXPECT_EQ(twice.picture->height, 560);
  EXPECT_FALSE(view(first.change, 1, 20).changed) << "a change without anything done";

  bench.set_variable("", 773, 1);
  bench.set_variable("", 352, 40000);
  for (int k = 0; k < 20; ++k) bench.run_due_frame();
  const LiveBench::View moved = view(first.change, 1);
  EXPECT_EQ(moved.frame, 23u);
  EXPECT_TRUE(moved.picture->pixels != first.picture->pixels) << "the set was not drawn";
  EXPECT_TRUE(view(first.change, 2).picture->pixels != twice.picture->pixels) << "the set was not drawn at 2x";
  EXPECT_EQ(value_of(json::parse(moved.state), 352), 40000);
  EXPECT_EQ(json::parse(moved.state).at("frame"), 23);
  EXPECT_FALSE(json::parse(moved.state).contains("reproduce"));
  EXPECT_TRUE(json::parse(bench.next_view(0, 1, "ki204", true, {})->state).at("reproduce").contains("steps"));
  // Pages asking for ever new scales: only the latest few pictures are kept.
  const auto at_one = view(0, 1).picture;
  for (int k = 1; k <= 10; ++k) view(0, 1 + k / 8.0);
  EXPECT_NE(view(0, 1).picture, at_one) << "every scale asked kept its picture";

  // The server stops: a stream waiting is let go at once.
  std::thread stop([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    bench.close_streams();
  });
  const auto began = std::chrono::steady_clock::now();
  EXPECT_FALSE(bench.next_view(bench.next_view(0, 1, "", false, {})->change, 1, "", false, std::chrono::seconds(30)));
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
  stop.join();
}

TEST(LiveBench, AFileNameThatIsNotUtf8IsAnsweredWithReplacementCharacters) {
  const test::TestFolder folder;
  const fs::path file = folder.path / "\xFF\xC3nav.gau";  // a lone lead byte, then one cut short
  fs::copy_file(built("navrecv.gau"), file);
  LiveBench bench({file.string()});
  const std::string replaced = "\xEF\xBF\xBD\xEF\xBF\xBDnav.gau";
  const json panel = test::parse_answer(bench.panel());
  EXPECT_EQ(panel.at("file"), replaced);
  EXPECT_EQ(panel.at("modules").at(0).at("file"), replaced);
  const json state = tick(bench, "ki204");
  EXPECT_NE(state.at("reproduce").at("command").get<std::string>().find(replaced), std::string::npos)
      << state.at("reproduce").at("command");
}

// The simulator's end of a feed: a UDP socket of its own on loopback.
struct SimulatorEnd {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  int port = 0;
  SimulatorEnd() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    port = ntohs(a.sin_port);
  }
  ~SimulatorEnd() { close(fd); }
  void send(const std::string& line, int to) const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(to));
    sendto(fd, line.data(), line.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  // The next datagram that comes within the time, or "".
  std::string receive(int milliseconds) const {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, milliseconds) != 1) return "";
    char buffer[512];
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, size_t(got)) : "";
  }
};

// The state once `done` holds of it, the bench running frames meanwhile.
json state_when(LiveBench& bench, const std::function<bool(const json&)>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    const json state = tick(bench);
    if (done(state) || std::chrono::steady_clock::now() > deadline) return state;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// A panel file's feed over UDP: the gauges follow its lines as they come,
// recorded as sets; a bad line changes nothing and is counted; the KI 204's
// knob sends its new course to the simulator's side, and a line that
// crosses it on the way does not put the old course back.
TEST(LiveBench, FollowsAFeedOverUdpAndSendsAKnobsCourseBack) {
  test::TestFolder folder;
  const SimulatorEnd simulator;
  const fs::path panel = folder.path / "panel.toml";
  std::ofstream(panel) << "size = [300, 300]\n"
                       << Served::place(test::module_path("navrecv"), "ki204", "0, 0", "") << "[feed]\n"
                       << "listen = \"127.0.0.1:0\"\nsend_to = \"127.0.0.1:" << simulator.port << "\"\nsend = [45]\n"
                       << "[[feed.field]]\nvariable = 45\n[[feed.field]]\nvariable = 40\nscale = 12.7\n"
                       << "[[feed.field]]\nvariable = 43\n[[feed.field]]\nvariable = 43\nscale = 2\n"
                       << "[[feed.field]]\nvariable = 773\nthreshold = 20\n";
  LiveBench bench({panel.string()}, std::chrono::milliseconds(1));
  bench.keep_recordings_in(folder.path.string());
  json state = tick(bench);
  ASSERT_TRUE(state.at("feed").at("lost"));
  const std::string listening = state.at("feed").at("listening");
  const int port = std::stoi(listening.substr(listening.find(':') + 1));
  (void)bench.record("");

  simulator.send("90,-5,1,0,28\n", port);
  state = state_when(bench, [](const json& s) { return s.at("feed").at("lines") == 1; });
  EXPECT_EQ(value_of(state, 45), 90);
  EXPECT_EQ(value_of(state, 40), -63.5);
  EXPECT_EQ(value_of(state, 43), 1);
  EXPECT_EQ(value_of(state, 773), 1);
  EXPECT_FALSE(state.at("feed").at("lost"));

  simulator.send("91,x,1,0,28\n", port);
  state = state_when(bench, [](const json& s) { return s.at("feed").at("refused") == 1; });
  EXPECT_EQ(state.at("feed").at("refusedBy").at("not a number"), 1);
  EXPECT_EQ(value_of(state, 45), 90);

  after_frames(bench, 2);  // the knob takes its course from the variable
  press(bench, "ki204", knob_up[0], knob_up[1], 1);
  (void)bench.release("", 1);
  std::string sent;
  (void)state_when(bench, [&](const json&) { return !(sent = simulator.receive(0)).empty(); });
  EXPECT_EQ(sent, "91\n");
  simulator.send("90,-4,1,0,28\n", port);  // sent before the simulator had the new course
  state = state_when(bench, [](const json& s) { return s.at("feed").at("lines") == 2; });
  EXPECT_EQ(value_of(state, 45), 91);
  EXPECT_EQ(value_of(state, 40), -50.8);
  simulator.send("91,-4,1,0,28\n", port);
  simulator.send("92,-4,1,0,28\n", port);
  state = state_when(bench, [](const json& s) { return s.at("feed").at("lines") == 4; });
  EXPECT_EQ(value_of(state, 45), 92) << "the feed has the course again once a line carried it";

  const std::string steps = test::parse_answer(bench.stop("")).at("steps");
  for (const char* line : {"\nset 45 90\n", "\nset 40 -63.5\n", "\nclick ki204 48 219 0\n", "\nset 45 92\n"})
    EXPECT_NE(steps.find(line), std::string::npos) << line << " in\n" << steps;

  // While a steps file plays, the panel shows it: the feed's lines are
  // counted, not set, until it ends.
  (void)bench.play("", "frames 100000\n", "long.steps");
  simulator.send("150,-4,1,0,28\n", port);
  state = state_when(bench, [](const json& s) { return s.at("feed").at("lines") == 5; });
  EXPECT_FALSE(state.at("feed").at("applied"));
  EXPECT_NE(value_of(state, 45), 150);
  (void)bench.stop("");
  state = state_when(bench, [](const json& s) { return s.at("feed").at("applied") && value_of(s, 45) == 150; });
  EXPECT_EQ(value_of(state, 45), 150) << "the newest line is set once the play ends";

  // A feed whose port another program holds: the bench does not start.
  std::string text;
  {
    std::ifstream in(panel);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  text.replace(text.find("127.0.0.1:0"), 11, "127.0.0.1:" + std::to_string(simulator.port));
  std::ofstream(panel) << text;
  try {
    LiveBench taken({panel.string()});
    ADD_FAILURE() << "a bench on a port taken";
  } catch (const host::HostError& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot listen for the feed on 127.0.0.1:" + std::to_string(simulator.port) + ": Address already in use");
  }
}

// The element indexes of a course deviation indicator's flags and triangles
// in its day and luminous sets (-1: it has none).
struct CdiElements {
  int from, to, nav_flag, gs_flag;
};
constexpr CdiElements ki204_day{19, 20, 22, 23}, ki204_luminous{7, 8, 10, 11};
constexpr CdiElements ki203_day{17, 18, 20, -1}, ki203_luminous{7, 8, 10, -1};

// What a course deviation indicator shows at a moment of a flight.
struct CdiShows {
  int to_from;  // 1 TO, 2 FROM, 0 neither
  bool nav_flag, gs_flag;
};

// The capture of a real FlightGear approach (tests/feed/) replayed into the
// shipped panel's feed over UDP, a stretch at a time: at each chosen moment
// the gauges show what the capture's values mean there (flags, TO and FROM,
// which set, the needles' variables), and its recording, played, ends on
// the picture `render --steps` draws of it.
TEST(LiveBench, ARealFlightGearApproachReplayedIntoTheFeedShowsItsMoments) {
  test::TestFolder folder;
  const SimulatorEnd simulator;
  fs::create_directories(folder.path / "panels");
  fs::create_directories(folder.path / "dist");
  for (const char* m : {"navrecv", "ampmeter"})
    fs::copy_file(test::module_path(m), folder.path / "dist" / (std::string(m) + ".gau"));
  std::string text;
  {
    std::ifstream in(fs::path(GAUGES_SOURCE_DIR) / "panels/flightgear.toml");
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  text.replace(text.find("127.0.0.1:5500"), 14, "127.0.0.1:0");
  text.replace(text.find("127.0.0.1:5501"), 14, "127.0.0.1:" + std::to_string(simulator.port));
  const fs::path panel = folder.path / "panels/flightgear.toml";
  std::ofstream(panel) << text;

  std::vector<std::pair<int, std::string>> capture;  // milliseconds, line
  std::ifstream in(fs::path(GAUGES_SOURCE_DIR) / "tests/feed/approach.capture");
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') capture.push_back({std::stoi(line), line.substr(line.find('\t') + 1)});
  ASSERT_GT(capture.size(), 600u) << "a minute at least, ten lines a second";

  LiveBench bench({panel.string()}, std::chrono::milliseconds(1));
  bench.keep_recordings_in(folder.path.string());
  const std::string listening = tick(bench).at("feed").at("listening");
  const int port = std::stoi(listening.substr(listening.find(':') + 1));
  (void)bench.record("");

  // The moments of tests/feed/README.md; 7 A sit between the amperes
  // table's points of 5 and 10 A.
  const struct Moment {
    int ms;
    const char* what;
    bool powered, lights;
    CdiShows ki204, ki203;
    std::vector<std::pair<uint32_t, double>> variables;
  } moments[] = {
      {5000, "on the base leg, left of the localizer, below the glideslope", true, false, {1, false, false},
       {1, false, false},
       {{40, 127}, {41, 0.790 * -127}, {50, 0.750 * 12.7}, {81, 8.21}, {39, 50.90}, {25, 106.75 * 65536 / 360},
        {352, 257 + (639 - 257) * 2 / 5.0}, {45, 286}, {54, 286}, {619, 0}}},
      {27000, "in the left turn, through north", true, false, {1, false, false}, {1, false, false},
       {{40, 8.622 * 12.7}, {50, -3.954 * 12.7}, {81, 343.08}, {39, 72.25}}},
      {40008, "onto the localizer, the panel lights on", true, true, {1, false, false}, {1, false, false},
       {{40, 0.596 * 12.7}, {41, 0.520 * -127}, {81, 294.59}, {39, 125.27}, {619, 1}}},
      {58008, "NAV2's course turned to 106 through the input: the VOR ahead is FROM", true, true, {1, false, false},
       {2, false, false}, {{54, 106}, {52, 2}, {50, 5.758 * 12.7}, {43, 1}}},
      {80008, "above the glideslope, the alternator off: the ammeter on its 0 A mark, the bus on its battery", true,
       true, {1, false, false}, {1, false, false}, {{41, -0.324 * -127}, {352, -125}}},
      {115008, "the avionics off: the flags and triangles go", false, true, {0, false, false}, {0, false, false},
       {{49, 1}, {44, 1}, {58, 1}}},
      {125000, "the avionics on again, near the glideslope", true, true, {1, false, false}, {1, false, false},
       {{41, -0.046 * -127}, {40, -1.027 * 12.7}, {49, 0}}},
  };
  size_t sent = 0;
  for (const Moment& m : moments) {
    SCOPED_TRACE(std::to_string(m.ms) + " ms: " + m.what);
    // A stretch at a time, taken before the next: the socket's buffer holds
    // a few hundred datagrams.
    while (sent < capture.size() && capture[sent].first <= m.ms) {
      for (size_t k = 0; k < 20 && sent < capture.size() && capture[sent].first <= m.ms; ++k)
        simulator.send(capture[sent++].second + "\n", port);
      state_when(bench, [&](const json& s) { return s.at("feed").at("lines") == sent; });
    }
    ASSERT_EQ(capture[sent - 1].first, m.ms) << "a moment is a line's time";
    after_frames(bench, 1);  // the gauges' pass after the newest line
    const json state = tick(bench, "ki204");
    EXPECT_EQ(state.at("feed").at("lines"), sent);
    EXPECT_EQ(state.at("feed").at("refused"), 0);
    for (const auto& [id, value] : m.variables) EXPECT_NEAR(value_of(state, id).get<double>(), value, 0.01) << id;
    EXPECT_EQ(value_of(state, 773), m.powered ? 1 : 0);
    const auto check = [&](const std::string& gauge, const CdiShows& shows, CdiElements day, CdiElements luminous) {
      SCOPED_TRACE(gauge);
      const json chain = tick(bench, gauge).at("chain");
      const CdiElements shown = m.lights ? luminous : day, other = m.lights ? day : luminous;
      const auto visible = [&](int index) { return index >= 0 && !chain.at(size_t(index)).at("hidden").get<bool>(); };
      EXPECT_EQ(visible(shown.to), shows.to_from == 1);
      EXPECT_EQ(visible(shown.from), shows.to_from == 2);
      EXPECT_EQ(visible(shown.nav_flag), shows.nav_flag);
      EXPECT_EQ(visible(shown.gs_flag), shows.gs_flag);
      for (int index : {other.to, other.from, other.nav_flag, other.gs_flag})
        EXPECT_FALSE(visible(index)) << "element " << index << " of the other set";
    };
    check("ki204", m.ki204, ki204_day, ki204_luminous);
    check("ki203", m.ki203, ki203_day, ki203_luminous);
  }

  // The flight as steps: played, it ends on the picture render draws.
  const std::string steps = test::parse_answer(bench.stop("")).at("steps");
  std::ofstream(folder.path / "approach.steps") << steps;
  const std::string file = (folder.path / "approach.steps").string(), webp = (folder.path / "approach.webp").string(),
                    png = (folder.path / "approach.png").string();
  testing::internal::CaptureStdout();
  ASSERT_EQ(gaugehost::cmd_play({panel.string(), file, "-o", webp}), 0);
  ASSERT_EQ(gaugehost::cmd_render({panel.string(), "--steps", file, "-o", png}), 0);
  testing::internal::GetCapturedStdout();
  const std::vector<host::Image> pictures = test::decode_webp(webp);
  ASSERT_FALSE(pictures.empty());
  EXPECT_TRUE(pictures.back().pixels == host::read_png_file(png).pixels);
}

}  // namespace
