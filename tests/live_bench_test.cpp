// The live bench's answers are JSON whatever bytes they carry: a module file
// name (or a module's text) that is not UTF-8 is answered with replacement
// characters, not refused with a server error.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>

#include "tools/gaugehost/live_bench.h"

namespace {

namespace fs = std::filesystem;

TEST(LiveBench, AFileNameThatIsNotUtf8IsAnsweredWithReplacementCharacters) {
  const fs::path dir = fs::temp_directory_path() / ("live_bench_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "\xFF\xC3nav.gau";  // a lone lead byte, then one cut short
  fs::copy_file(std::string(GAUGE_MODULE_DIR) + "/navrecv.gau", file, fs::copy_options::overwrite_existing);

  gaugehost::LiveBench bench({file.string()});
  const std::string replaced = "\xEF\xBF\xBD\xEF\xBF\xBDnav.gau";
  const nlohmann::json gauges = nlohmann::json::parse(bench.gauges());
  EXPECT_EQ(gauges.at(0).at("file"), replaced);
  EXPECT_EQ(gauges.at(0).at("gauge"), "ki204");
  const nlohmann::json state = nlohmann::json::parse(bench.tick(0, "ki204", std::nullopt, false, 0));
  EXPECT_TRUE(state.at("fault").is_null());
  EXPECT_NE(state.at("command").get<std::string>().find(replaced), std::string::npos) << state.at("command");
  fs::remove_all(dir);
}

}  // namespace
