// The live bench: its answers are JSON whatever bytes they carry, and it
// follows the build: a module file rewritten under it is loaded again by
// itself with its gauges as they stood, a file that will not load for a
// while stops the module with the reason, and the good file back recovers.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>

#include "tests/json_answer.h"
#include "tests/test_folder.h"
#include "tools/gaugehost/live/live_bench.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using gaugehost::LiveBench;

fs::path built(const std::string& module) { return fs::path(GAUGE_MODULE_DIR) / module; }

// Writes a build over the file in place, as a linker does.
void put_build(const std::string& module, const fs::path& file) {
  fs::copy_file(built(module), file, fs::copy_options::overwrite_existing);
}

// Checks the files until no change waits: a changed file is loaded at the
// second check that finds it as it is.
void follow_until_settled(LiveBench& bench) {
  for (int checks = 0; bench.follow_files(); ++checks) ASSERT_LT(checks, 3) << "a file that does not settle";
}

json tick(LiveBench& bench, const std::string& gauge) {
  return test::parse_answer(bench.tick(0, gauge, std::nullopt, false, 0));
}

// The gauge's state after one more frame than it had (frames run at most
// every 20 ms): the picture of the steps so far, each followed by a frame.
json after_a_frame(LiveBench& bench, const std::string& gauge) {
  const uint64_t frame = tick(bench, gauge).at("frame");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (json state = tick(bench, gauge);; state = tick(bench, gauge)) {
    if (state.at("frame") > frame || std::chrono::steady_clock::now() > deadline) return state;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Powers the gauge, sets the courses, and clicks the middle of each click
// area once; with `hold`, an area that repeats is held for a few frames.
void drive(LiveBench& bench, const std::string& gauge, bool hold = false) {
  bench.set_variable(0, gauge, 773, 1);
  bench.set_variable(0, gauge, 45, 100);
  bench.set_variable(0, gauge, 54, 200);
  const json info = test::parse_answer(bench.gauge(0, gauge));
  for (const json& a : info.at("areas")) {
    bench.press(0, gauge, a.at("x").get<int>() + a.at("width").get<int>() / 2,
                a.at("y").get<int>() + a.at("height").get<int>() / 2, std::nullopt);
    if (hold && a.at("repeats"))
      for (int frames = 0; frames < 3; ++frames) after_a_frame(bench, gauge);
    bench.release(0, gauge, std::nullopt);
    after_a_frame(bench, gauge);
  }
}

// What a rebuild must bring back: the picture and everything recorded.
void expect_same_gauge(const json& before, const json& after) {
  EXPECT_TRUE(after.at("fault").is_null()) << after.at("fault");
  EXPECT_EQ(after.at("picture").at("png"), before.at("picture").at("png")) << "the picture differs";
  for (const char* kept : {"variables", "keyEvents", "steps", "command"})
    EXPECT_EQ(after.at(kept), before.at(kept)) << kept;
}

TEST(LiveBench, AFileNameThatIsNotUtf8IsAnsweredWithReplacementCharacters) {
  const test::TestFolder folder;
  const fs::path file = folder.path / "\xFF\xC3nav.gau";  // a lone lead byte, then one cut short
  fs::copy_file(built("navrecv.gau"), file);

  LiveBench bench({file.string()});
  const std::string replaced = "\xEF\xBF\xBD\xEF\xBF\xBDnav.gau";
  const json gauges = test::parse_answer(bench.gauges());
  EXPECT_EQ(gauges.at(0).at("file"), replaced);
  EXPECT_EQ(gauges.at(0).at("gauge"), "ki204");
  const json state = tick(bench, "ki204");
  EXPECT_TRUE(state.at("fault").is_null());
  EXPECT_NE(state.at("command").get<std::string>().find(replaced), std::string::npos) << state.at("command");
}

// The same build written again, and another build of the same gauges (for
// the Pentium Pro): each gauge started comes back with the same picture,
// variables, key events and record, once the file has settled.
TEST(LiveBench, ARebuiltModuleIsLoadedAgainWithItsGaugesAsTheyStood) {
  for (const char* rebuild : {"navrecv.gau", "navrecv_p6.gau"}) {
    SCOPED_TRACE(rebuild);
    const test::TestFolder folder;
    const fs::path file = folder.path / "navrecv.gau";
    fs::copy_file(built("navrecv.gau"), file);
    LiveBench bench({file.string()});
    drive(bench, "ki204", true);
    drive(bench, "ki203");
    bench.set_variable(0, "ki204", 619, 1);  // a set after the clicks, read by both
    const json before[] = {after_a_frame(bench, "ki204"), after_a_frame(bench, "ki203")};
    ASSERT_FALSE(before[0].at("keyEvents").empty());
    ASSERT_TRUE(std::regex_search(before[0].at("steps").get<std::string>(), std::regex("click ki204 \\d+ \\d+ [1-9]")))
        << before[0].at("steps");

    put_build(rebuild, file);
    EXPECT_TRUE(bench.follow_files()) << "loaded before the file could settle";
    EXPECT_EQ(tick(bench, "ki204").at("load"), 1);
    follow_until_settled(bench);

    const json after[] = {after_a_frame(bench, "ki204"), after_a_frame(bench, "ki203")};
    for (int g = 0; g < 2; ++g) {
      EXPECT_EQ(after[g].at("load"), 2);
      expect_same_gauge(before[g], after[g]);
    }
    follow_until_settled(bench);
    EXPECT_EQ(tick(bench, "ki204").at("load"), 2) << "loaded again without a change";
  }
}

// A file that will not load for a while, as a build relinks it, or a build
// that faults: the module stops with the reason, in every answer and
// without an error, is not tried again until the file changes, and comes
// back with its gauge as it stood once the good build is back.
TEST(LiveBench, AFileThatWillNotLoadStopsTheModuleUntilTheGoodBuildIsBack) {
  struct Interruption {
    const char* what;
    const char* good;  // the build served, and put back
    const char* gauge;
    std::function<void(const fs::path&)> put_bad;
    const char* reason;  // in the fault
  };
  const auto first_bytes = [](size_t count) {
    return [count](const fs::path& file) {
      std::ifstream in(built("navrecv.gau"), std::ios::binary);
      std::string bytes(count, '\0');
      in.read(bytes.data(), std::streamsize(count));
      std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(count));
    };
  };
  const Interruption interruptions[] = {
      {"missing", "navrecv.gau", "ki204", [](const fs::path& file) { fs::remove(file); }, "cannot open"},
      {"empty", "navrecv.gau", "ki204", first_bytes(0), "not a 32-bit Windows DLL"},
      {"half written", "navrecv.gau", "ki204", first_bytes(fs::file_size(built("navrecv.gau")) / 2),
       "not a 32-bit Windows DLL"},
      {"a faulting build", "broken_none.gau", "broken",
       [](const fs::path& file) { put_build("broken_null_write.gau", file); }, "unmapped"},
  };
  for (const Interruption& c : interruptions) {
    SCOPED_TRACE(c.what);
    const test::TestFolder folder;
    const fs::path file = folder.path / "module.gau";
    fs::copy_file(built(c.good), file);
    LiveBench bench({file.string()});
    drive(bench, c.gauge);
    const json before = after_a_frame(bench, c.gauge);

    c.put_bad(file);
    follow_until_settled(bench);
    const json stopped = tick(bench, c.gauge);
    ASSERT_TRUE(stopped.at("fault").is_string());
    const std::string fault = stopped.at("fault");
    EXPECT_NE(fault.find(c.reason), std::string::npos) << fault;
    EXPECT_NE(fault.find("module.gau"), std::string::npos) << fault;
    for (const json& entry : test::parse_answer(bench.gauges())) EXPECT_EQ(entry.at("fault"), fault);
    EXPECT_EQ(test::parse_answer(bench.gauge(0, c.gauge)).at("fault"), fault);
    EXPECT_EQ(test::parse_answer(bench.release(0, c.gauge, std::nullopt)).at("fault"), fault);
    follow_until_settled(bench);
    EXPECT_EQ(tick(bench, c.gauge).at("load"), 2) << "tried again without a change";

    put_build(c.good, file);
    follow_until_settled(bench);
    const json back = after_a_frame(bench, c.gauge);
    EXPECT_EQ(back.at("load"), 3);
    expect_same_gauge(before, back);
  }
}

}  // namespace
