// A recording on disk as it grows (tools/gaugehost/live/recording_file.h):
// at every flush FILE.partial reads back as the very steps recorded so far,
// however the tail changed between flushes (a frames count grown, a click
// held and let go, trailing sets replaced); FILE stands as it was until the
// end. A full disk leaves the last flush and says why; a FILE.partial left
// by a recording cut short is never overwritten.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/base/host_error.h"
#include "host/steps/step_language.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/test_folder.h"
#include "tools/gaugehost/live/recording_file.h"
#include "tools/gaugehost/live/step_record.h"

namespace {

namespace fs = std::filesystem;
using gaugehost::RecordingFile;
using host::Step;

std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<Step> steps_of(const fs::path& path) {
  std::istringstream in(text_of(path));
  return host::parse_steps(in, path.string());
}

const std::string head = "# a test's recording\nset 45 100\nset 773 1\n";
const std::vector<Step> head_steps = {Step::set_number(45, 100), Step::set_number(773, 1)};

// One change as the live bench makes them to a recording's steps.
void grow(std::vector<Step>& steps, int what, int k) {
  switch (what) {
    case 0: case 1: case 2: gaugehost::append_frame(steps); break;
    case 3: case 4: gaugehost::append_set(steps, Step::set_number(uint32_t(40 + k % 3), k)); break;
    case 5: steps.push_back(Step::click("ki204", 48, 219)); break;
    case 6:  // a held frame
      if (!steps.empty() && steps.back().kind == Step::Kind::click) {
        ++steps.back().hold;
      } else {
        gaugehost::append_frame(steps);
      }
      break;
    case 7: gaugehost::settle_click(steps, k % 2 == 0); break;
  }
}

std::vector<Step> with_head(std::vector<Step> steps) {
  steps.insert(steps.begin(), head_steps.begin(), head_steps.end());
  return steps;
}

TEST(RecordingFile, ReadsBackAsEveryStepRecordedAtEveryFlushAndTakesItsNameAtTheEnd) {
  const test::TestFolder folder;
  const fs::path path = folder.path / "flight.steps", partial = folder.path / "flight.steps.partial";
  std::ofstream(path) << "the flight before\n";
  std::mt19937 random(7);
  RecordingFile file(path.string());
  file.start(head);
  std::vector<Step> recorded, kept;  // all of it; what the bench still holds
  for (int k = 0; k < 3000; ++k) {
    const int what = int(random() % 8);
    grow(recorded, what, k);
    grow(kept, what, k);
    if (random() % 25 != 0) continue;
    file.flush(kept);
    ASSERT_EQ(host::print_steps(steps_of(partial)), host::print_steps(with_head(recorded))) << "after change " << k;
    ASSERT_EQ(file.steps_written() + kept.size(), recorded.size());
    ASSERT_LE(kept.size(), 8u) << "the steps that no longer change are let go of";
    ASSERT_EQ(text_of(path), "the flight before\n");
  }
  file.finish(kept, "# the end\n");
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_EQ(host::print_steps(steps_of(path)), host::print_steps(with_head(recorded)));
  EXPECT_TRUE(text_of(path).ends_with("\n# the end\n"));
}

TEST(RecordingFile, AFullDiskLeavesTheLastFlushAndSaysWhy) {
  const test::TestFolder folder;
  const fs::path path = folder.path / "flight.steps", partial = folder.path / "flight.steps.partial";
  std::ofstream(path) << "the flight before\n";
  std::vector<Step> recorded, kept, at_last_flush;
  std::string error;
  {
    const test::FileSizeLimit limit(4096);
    RecordingFile file(path.string());
    file.start(head);
    std::mt19937 random(11);
    for (int k = 0; error.empty() && k < 100000; ++k) {
      const int what = int(random() % 8);
      grow(recorded, what, k);
      grow(kept, what, k);
      if (random() % 25 != 0) continue;
      try {
        file.flush(kept);
        at_last_flush = recorded;
      } catch (const host::HostError& e) {
        error = e.what();
        file.keep();
      }
    }
  }
  EXPECT_EQ(error, "cannot write " + path.string() + ": File too large");
  EXPECT_LE(fs::file_size(partial), 4096u);
  EXPECT_GT(at_last_flush.size(), 100u);
  EXPECT_EQ(host::print_steps(steps_of(partial)), host::print_steps(with_head(at_last_flush)))
      << "what the last flush wrote";
  EXPECT_EQ(text_of(path), "the flight before\n");

  // That file is a recording cut short: a new one there is refused, and it stays.
  const std::string cut_short = text_of(partial);
  try {
    RecordingFile again(path.string());
    ADD_FAILURE() << "a recording over one cut short";
  } catch (const host::HostError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot write " + path.string() + ": " + partial.string() +
                                         " is there already (a recording cut short?): move it away first");
  }
  EXPECT_EQ(text_of(partial), cut_short);
}

}  // namespace
