// The live bench over a long run: 20,000 ticks through its interface, each
// running a frame of a panel, hold its memory flat, and a module rebuilt
// meanwhile is followed without holding requests up. Apart from the other
// bench tests: it runs for a minute or more and measures its own process.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "tests/json_answer.h"
#include "tests/module_records.h"
#include "tests/test_folder.h"
#include "tools/gaugehost/live/live_bench.h"

namespace {

namespace fs = std::filesystem;
using gaugehost::LiveBench;
using nlohmann::json;

std::string place(const std::string& module, const std::string& gauge, int x, int y) {
  return "[[gauge]]\nmodule = \"" + module + "\"\nname = \"" + gauge + "\"\nat = [" + std::to_string(x) + ", " +
         std::to_string(y) + "]\nsize = [168, 169]\n";
}

json tick(LiveBench& bench) { return test::parse_answer(bench.tick("", std::nullopt, false, 0)); }

long resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return 0;
}

// 20,000 ticks, each running a frame of the panel, with a module rebuilt
// half-way: resident memory stays within 1.5 times what it was after 2,000,
// and no tick waits on the rebuild's replay. The figures are printed.
TEST(LiveBenchMemory, TwentyThousandFramesInBoundedMemoryAndARebuildHoldsNoRequestUp) {
  const test::TestFolder folder;
  const fs::path module = folder.path / "ampmeter.gau", panel = folder.path / "panel.toml";
  fs::copy_file(fs::path(GAUGE_MODULE_DIR) / "ampmeter.gau", module);
  std::ofstream(panel) << "size = [560, 460]\n" << place(test::module_path("navrecv"), "ki204", 10, 10)
                       << place(test::module_path("navrecv"), "ki203", 280, 10) << place(module.string(), "ampmeter", 10, 280);
  LiveBench bench({panel.string()}, std::chrono::milliseconds(0));
  bench.set_variable("", 773, 1);
  bench.set_variable("", 619, 1);
  constexpr int ticks = 20000, rebuilt_at = 10000;
  long at_2000 = 0;
  std::vector<double> usual, during;  // milliseconds a tick took
  std::atomic<bool> rebuilding = false;
  std::thread follower;
  uint64_t have = 0;
  for (int t = 0; t < ticks; ++t) {
    if (t % 50 == 0) bench.set_variable("", 45, t % 360);  // something to draw and to replay
    // A tick that began or ended while the rebuild ran counts as during it.
    const bool began_during = rebuilding;
    const auto start = std::chrono::steady_clock::now();
    const json state = test::parse_answer(bench.tick("ki204", std::nullopt, false, have));
    const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    have = state.at("picture").at("version");
    (began_during || rebuilding ? during : usual).push_back(took);
    if (t == 2000) at_2000 = resident_kib();
    if (t == rebuilt_at) {
      fs::copy_file(fs::path(GAUGE_MODULE_DIR) / "ampmeter.gau", module, fs::copy_options::overwrite_existing);
      rebuilding = true;
      follower = std::thread([&] {
        while (bench.follow_files()) {
        }
        rebuilding = false;
      });
    }
  }
  follower.join();
  const long at_end = resident_kib();
  std::sort(usual.begin(), usual.end());
  const double median = usual[usual.size() / 2];
  const double longest = during.empty() ? 0 : *std::max_element(during.begin(), during.end());
  std::printf("resident: %ld KiB after 2,000 frames, %ld KiB after %d\n", at_2000, at_end, ticks);
  std::printf("a tick: %.2f ms usually (median), %.2f ms at most over %zu ticks during the rebuild\n", median,
              longest, during.size());
  EXPECT_EQ(tick(bench).at("load"), 2) << "the rebuilt module was not followed";
  EXPECT_LE(at_end, at_2000 * 3 / 2);
  // Generous: a tick waits on no replay, only on a machine busy elsewhere.
  EXPECT_LT(longest, median + 400) << "a tick waited on the rebuild";
}

}  // namespace
