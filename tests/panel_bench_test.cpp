// The panel bench behind `gaugehost serve PANEL.toml`: a press at a panel
// pixel reaches the gauge under it; a recording plays back on a panel
// loaded afresh to the picture seen when it stopped (and `gaugehost
// render --steps` draws the same); and it follows the build: a module file
// that will not load or faults stops the panel with the reason, and the
// good file back brings the panel back as it stood.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>

#include "host/panel_file.h"
#include "host/step_runner.h"
#include "tests/module_records.h"
#include "tests/json_answer.h"
#include "tests/test_folder.h"
#include "tools/gaugehost/live/base64.h"
#include "tools/gaugehost/live/live_png.h"
#include "tools/gaugehost/live/panel_bench.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using gaugehost::PanelBench;

// The KI 204 at two thirds of its size, the KI 203 at its own, and a
// module file of the test's own (a copy, to be rebuilt under the bench)
// with the gauge `gauge` at its own size.
struct PanelFolder {
  test::TestFolder folder;
  fs::path module = folder.path / "own.gau";
  fs::path panel = folder.path / "panel.toml";

  PanelFolder(const std::string& own_build, const std::string& own_gauge) {
    fs::copy_file(built(own_build), module);
    std::ofstream(panel) << "size = [700, 280]\n"
                         << place(test::module_path("navrecv"), "ki204", "10, 10", "168, 169")
                         << place(test::module_path("navrecv"), "ki203", "190, 10", "")
                         << place(module.string(), own_gauge, "460, 10", "");
  }
  static fs::path built(const std::string& file) { return fs::path(GAUGE_MODULE_DIR) / file; }
  static std::string place(const std::string& module, const std::string& gauge, const std::string& at,
                           const std::string& size) {
    return "[[gauge]]\nmodule = \"" + module + "\"\nname = \"" + gauge + "\"\nat = [" + at + "]\n" +
           (size.empty() ? "" : "size = [" + size + "]\n");
  }
  // A build written over the module file in place, as a linker does.
  void put_build(const std::string& file) const { fs::copy_file(built(file), module, fs::copy_options::overwrite_existing); }
};

json tick(PanelBench& bench, const std::string& gauge = "") {
  return test::parse_answer(bench.tick(gauge, std::nullopt, false, 0));
}

// The state once the bench has run `frames` more frames (at most one every
// 20 ms), the page saying whether the button is still held.
json after_frames(PanelBench& bench, int frames, const std::string& gauge = "", bool held = false) {
  const uint64_t target = tick(bench, gauge).at("frame").get<uint64_t>() + uint64_t(frames);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    const json state = test::parse_answer(bench.tick(gauge, std::nullopt, held, 0));
    if (state.at("frame") >= target || std::chrono::steady_clock::now() > deadline) return state;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A variable's value in a state.
json value_of(const json& state, uint32_t id) {
  for (const json& v : state.at("variables"))
    if (v.at("id") == id) return v.at("value");
  return nullptr;
}

// The picture the bench shows, as the page would ask for it.
std::string picture(PanelBench& bench) { return tick(bench).at("picture").at("png"); }

// Checks the files until no change waits: a changed file is loaded at the
// second check that finds it as it is.
void follow_until_settled(PanelBench& bench) {
  for (int checks = 0; bench.follow_files(); ++checks) ASSERT_LT(checks, 3) << "a file that does not settle";
}

// Panel pixels over each gauge's click areas, as the panel draws them.
constexpr int ki204_knob_up[] = {10 + 48 * 168 / 252, 10 + 220 * 169 / 254};  // face 48, 219
constexpr int ki203_knob_up[] = {190 + 48, 10 + 220};
constexpr int ki204_readout[] = {10 + 82 * 168 / 252, 10 + 164 * 169 / 254};  // face 81, 163

// Powers the panel, sets the courses, turns the KI 204's knob up held for
// a few frames and its readout on, turns the KI 203's knob once, and moves
// the KI 229's heading between frames.
void drive(PanelBench& bench) {
  bench.set_variable("", 773, 1);
  bench.set_variable("", 45, 100);
  bench.set_variable("", 54, 200);
  after_frames(bench, 2);
  bench.press(ki204_knob_up[0], ki204_knob_up[1], 1);
  after_frames(bench, 3, "", true);
  bench.release("", 1);
  bench.press(ki204_readout[0], ki204_readout[1], 2);
  bench.release("", 2);
  after_frames(bench, 1);
  bench.press(ki203_knob_up[0], ki203_knob_up[1], 3);
  bench.release("", 3);
  for (double heading : {10.0, 20.0, 30.0}) {
    bench.set_variable("", 81, heading);
    after_frames(bench, 1);
  }
  bench.set_variable("", 619, 1);
  after_frames(bench, 2);
}

TEST(PanelBench, APressAtAPanelPixelReachesTheGaugeUnderItAtItsFacePixel) {
  const PanelFolder folder("ampmeter.gau", "ampmeter");
  PanelBench bench(folder.panel.string());
  bench.set_variable("", 773, 1);
  after_frames(bench, 1);
  struct Press {
    const char* what;
    int x, y;
    json pressed;      // the gauge named in the answer
    const char* sent;  // the key event the gauge under it sent, "" for none
  };
  const Press presses[] = {
      {"the KI 204's knob, drawn at two thirds", ki204_knob_up[0], ki204_knob_up[1], "ki204", "65716"},
      {"the KI 203's knob, at its own size", ki203_knob_up[0], ki203_knob_up[1], "ki203", "65717"},
      {"the ammeter, which has no click area", 460 + 100, 10 + 80, "ampmeter", ""},
      {"the panel between the gauges", 185, 100, nullptr, ""},
  };
  for (const Press& p : presses) {
    SCOPED_TRACE(p.what);
    const json pressed = test::parse_answer(bench.press(p.x, p.y, std::nullopt));
    bench.release("", std::nullopt);
    EXPECT_EQ(pressed.at("pressed"), p.pressed);
    EXPECT_TRUE(pressed.at("fault").is_null()) << pressed.at("fault");
    if (p.pressed.is_null()) continue;
    const json events = pressed.at("keyEvents");
    EXPECT_EQ(events.empty(), *p.sent == '\0') << events;
    if (!events.empty()) EXPECT_EQ(std::to_string(events.back().at("id").get<int>()), p.sent);
  }
  // Each key event is logged with the gauge that sent it, and the simulator
  // took each knob's course.
  const json ki204 = tick(bench, "ki204");
  EXPECT_EQ(ki204.at("keyEvents").size(), 1u) << ki204.at("keyEvents");
  EXPECT_EQ(value_of(ki204, 45), 1);
  EXPECT_EQ(value_of(ki204, 54), 1);
  EXPECT_THROW(bench.press(700, 0, std::nullopt), gaugehost::BenchError) << "a pixel beside the panel";
  EXPECT_THROW(tick(bench, "ki999"), gaugehost::BenchError);
}

// Record on a panel driven a while, some of everything, Stop; then the
// panel loaded again with other variables, and the recording played: the
// same picture as at Stop. `gaugehost render --steps` on the panel file
// draws it too.
TEST(PanelBench, ARecordingPlaysBackOnAPanelLoadedAfreshToThePictureAtStop) {
  const PanelFolder folder("ampmeter.gau", "ampmeter");
  PanelBench bench(folder.panel.string());
  // Before Record: state a recording must not depend on.
  bench.set_variable("", 773, 1);
  bench.set_variable("", 352, 5000);
  bench.press(ki204_readout[0], ki204_readout[1], std::nullopt);
  bench.release("", std::nullopt);
  after_frames(bench, 2);

  ASSERT_TRUE(test::parse_answer(bench.record("")).at("recording"));
  drive(bench);
  const json stopped = test::parse_answer(bench.stop(""));
  const std::string steps = stopped.at("steps");
  const std::string at_stop = stopped.at("picture").at("png");
  EXPECT_EQ(steps, bench.recording());
  EXPECT_NE(steps.find("set 352 5000\n"), std::string::npos) << "the variables at the start:\n" << steps;
  EXPECT_NE(steps.find("frames "), std::string::npos) << steps;
  EXPECT_TRUE(std::regex_search(steps, std::regex("\nclick ki204 48 219 [1-9]\n"))) << "the knob held:\n" << steps;

  bench.reload("");
  for (uint32_t id : {773u, 45u, 352u, 81u}) bench.set_variable("", id, 7);
  after_frames(bench, 2);
  ASSERT_NE(picture(bench), at_stop);
  const json playing = test::parse_answer(bench.play("", steps, "recording.steps"));
  EXPECT_FALSE(playing.at("playing").is_null());
  json state = tick(bench);
  for (int ticks = 0; !state.at("playing").is_null() && ticks < 20000; ++ticks) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    state = tick(bench);
  }
  ASSERT_TRUE(state.at("playing").is_null());
  EXPECT_TRUE(state.at("fault").is_null()) << state.at("fault");
  EXPECT_EQ(picture(bench), at_stop) << "the picture played back differs";

  std::unique_ptr<host::Panel> panel = host::read_panel_file(folder.panel.string());
  host::StepRunner runner(*panel);
  std::istringstream in(steps);
  for (const host::Step& s : host::parse_steps(in, "recording.steps")) runner.run(s);
  EXPECT_EQ(gaugehost::base64(gaugehost::live_png(panel->render())), at_stop)
      << "the recording run by the step runner draws another picture";
}

TEST(PanelBench, AStepsFileWithAMistakeOrAGaugeThePanelLacksIsRefusedAndChangesNothing) {
  const PanelFolder folder("ampmeter.gau", "ampmeter");
  PanelBench bench(folder.panel.string());
  bench.set_variable("", 773, 1);
  const uint64_t load = tick(bench).at("load");
  for (const auto& [steps, reason] : {std::pair{"frames 2\nclick ki204 1 2\n", "recording.steps:2: click takes"},
                                      std::pair{"frame ki205\n", "no gauge \"ki205\" on the panel"}}) {
    try {
      bench.play("", steps, "recording.steps");
      ADD_FAILURE() << steps << " played";
    } catch (const gaugehost::BenchError& e) {
      EXPECT_EQ(e.status, 400);
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
    }
  }
  const json state = tick(bench);
  EXPECT_EQ(state.at("load"), load) << "the panel was loaded again";
  EXPECT_TRUE(state.at("playing").is_null());
  EXPECT_THROW(bench.recording(), gaugehost::BenchError) << "nothing was recorded";
}

// A module file of the panel that will not load for a while, as a build
// relinks it, or a build that faults: the panel stops with the reason in
// every answer, none of them an error; the good build back brings the
// panel back as it stood, its steps since the start run again.
TEST(PanelBench, AModuleFileThatWillNotLoadOrFaultsStopsThePanelUntilTheGoodBuildIsBack) {
  struct Interruption {
    const char* what;
    const char* good;  // the build served, and put back
    const char* gauge;
    std::function<void(const PanelFolder&)> put_bad;
    const char* reason;  // in the fault
  };
  const Interruption interruptions[] = {
      {"missing", "ampmeter.gau", "ampmeter", [](const PanelFolder& f) { fs::remove(f.module); }, "cannot open"},
      {"half written", "ampmeter.gau", "ampmeter",
       [](const PanelFolder& f) { fs::resize_file(f.module, fs::file_size(f.module) / 2); }, "own.gau"},
      {"a faulting build", "broken_none.gau", "broken",
       [](const PanelFolder& f) { f.put_build("broken_null_write.gau"); }, "unmapped"},
  };
  for (const Interruption& c : interruptions) {
    SCOPED_TRACE(c.what);
    const PanelFolder folder(c.good, c.gauge);
    PanelBench bench(folder.panel.string());
    drive(bench);
    const json before = after_frames(bench, 1, "ki204");
    const std::string before_picture = picture(bench);

    c.put_bad(folder);
    follow_until_settled(bench);
    const json stopped = tick(bench, "ki204");
    ASSERT_TRUE(stopped.at("fault").is_string());
    const std::string fault = stopped.at("fault");
    EXPECT_NE(fault.find(c.reason), std::string::npos) << fault;
    EXPECT_NE(fault.find("own.gau"), std::string::npos) << fault;
    for (const std::string& answer :
         {bench.panel(), bench.set_variable("ki204", 45, 300), bench.press(ki204_knob_up[0], ki204_knob_up[1], 9),
          bench.release("ki204", 9), bench.tick("ki204", std::nullopt, false, 0)})
      EXPECT_EQ(test::parse_answer(answer).at("fault"), fault);
    EXPECT_EQ(test::parse_answer(bench.panel()).at("width"), 700) << "the picture keeps its size";
    follow_until_settled(bench);
    EXPECT_EQ(tick(bench).at("load"), stopped.at("load")) << "tried again without a change";
    bench.set_variable("", 45, value_of(before, 45).get<double>());  // the course back

    folder.put_build(c.good);
    follow_until_settled(bench);
    const json back = after_frames(bench, 1, "ki204");
    EXPECT_TRUE(back.at("fault").is_null()) << back.at("fault");
    EXPECT_EQ(back.at("load"), stopped.at("load").get<int>() + 1);
    EXPECT_EQ(picture(bench), before_picture) << "the panel came back otherwise";
    EXPECT_EQ(back.at("variables"), before.at("variables"));
    EXPECT_EQ(back.at("keyEvents"), before.at("keyEvents"));
  }
}

}  // namespace
