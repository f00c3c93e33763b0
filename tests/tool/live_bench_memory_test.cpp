// The live bench over a long run: 20,000 ticks through its interface, each
// running a frame of a panel, hold its memory flat, and a module rebuilt
// meanwhile is followed without holding requests up. Apart from the other
// bench tests: it runs for a minute or more and measures its own process.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "tests/support/json_answer.h"
#include "tests/support/module_records.h"
#include "tests/support/test_folder.h"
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

// A UDP socket bound to a loopback address of its own (127.0.0.2 is one
// too), sending to a port of 127.0.0.1.
struct Sender {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  Sender(const char* from, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, from, &a.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  }
  ~Sender() { close(fd); }
  void send(const std::string& d) const {
    sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
};

// A flood of datagrams, good and bad and from another address, as fast as
// a thread sends them while the bench ticks: every tick is answered, the
// memory stays within 1.5 times what it was after the first tenth, and a
// good line after it is followed. The figures are printed.
TEST(LiveBenchMemory, AFloodOfDatagramsNeitherStallsTheBenchNorGrowsIt) {
  const test::TestFolder folder;
  const fs::path panel = folder.path / "panel.toml";
  std::ofstream(panel) << "size = [200, 200]\n" << place(test::module_path("navrecv"), "ki204", 10, 10)
                       << "[feed]\nlisten = \"127.0.0.1:0\"\n"
                       << "[[feed.field]]\nvariable = 45\n[[feed.field]]\nvariable = 40\n[[feed.field]]\nvariable = 773\n";
  LiveBench bench({panel.string()}, std::chrono::milliseconds(0));
  const std::string listening = tick(bench).at("feed").at("listening");
  const int port = std::stoi(listening.substr(listening.find(':') + 1));
  const Sender ours("127.0.0.1", port), other("127.0.0.2", port);
  const std::string datagrams[] = {
      "90,1,1\n", "1,2\n", "nan,1,1\n", "abc,1,1\n", std::string(9000, '7'), std::string("\0\xff\x01", 3),
      "1e300,1,1\n", "90,1,1\n" + std::string(300, ','),
  };
  constexpr int flood = 200000;
  std::atomic<int> sent = 0;
  std::thread sender([&] {
    for (int k = 0; k < flood; ++k, ++sent) (k % 9 == 8 ? other : ours).send(datagrams[k % std::size(datagrams)]);
  });
  long at_tenth = 0;
  int ticks = 0;
  double longest = 0;
  while (sent < flood) {
    const auto start = std::chrono::steady_clock::now();
    (void)bench.tick("", std::nullopt, false, 0);
    longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    ++ticks;
    if (!at_tenth && sent > flood / 10) at_tenth = resident_kib();
  }
  sender.join();
  const long at_end = resident_kib();
  // The good line again and again, as a simulator sends: the kernel drops
  // what comes while its buffer is still full of the flood.
  json state;
  for (int k = 0; k < 10000; ++k) {
    if (k % 50 == 0) ours.send("123,4,1\n");
    state = tick(bench);
    if (state.at("feed").at("lastRefusal").is_string() && state.at("variables").dump().find("123") != std::string::npos) break;
  }
  const json feed = state.at("feed");
  std::printf("%d datagrams sent in %d ticks (the longest %.1f ms): %s lines, %s refused (%s)\n", flood, ticks,
              longest, feed.at("lines").dump().c_str(), feed.at("refused").dump().c_str(), feed.at("refusedBy").dump().c_str());
  std::printf("resident: %ld KiB after a tenth, %ld KiB at the end\n", at_tenth, at_end);
  EXPECT_GT(ticks, 1);
  EXPECT_LE(at_end, at_tenth * 3 / 2);
  for (const char* kind : {"wrong number of fields", "NaN or infinite", "not a number", "too long", "not text",
                           "out of range", "from another address"})
    EXPECT_TRUE(feed.at("refusedBy").contains(kind)) << kind;
  bool followed = false;
  for (const json& v : state.at("variables")) followed = followed || (v.at("id") == 45 && v.at("value") == 123);
  EXPECT_TRUE(followed) << state.at("variables");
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
