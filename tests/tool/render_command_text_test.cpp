// The words and numbers of the live bench's render command: a person pastes
// the command into a shell, and gaugehost reads the numbers back, so each
// must come out of the shell and the parser exactly as it went in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "tools/gaugehost/common/cli.h"
#include "host/base/number_text.h"
#include "tools/gaugehost/common/shell_word.h"

namespace {

// What /bin/sh passes on as the one argument written as `word`.
std::string through_shell(const std::string& word) {
  const std::string command = "printf '%s' " + word;
  FILE* shell = popen(command.c_str(), "r");
  if (!shell) return "(popen failed)";
  std::string out;
  char buffer[256];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, shell)) > 0;) out.append(buffer, n);
  pclose(shell);
  return out;
}

TEST(ShellWord, EveryWordReachesTheProgramByteForByte) {
  for (const std::string word : {"navrecv.gau", "/tmp/a b/navrecv.gau", "it's.gau", "''", "p\xC3\xA4nel.gau",
                                 "$HOME`id`;|&<>*?[]{}~#!\\\"", "tab\there", "line\nbreak", "-o", "", "ki204.png",
                                 "\xFF\xFE not utf-8"}) {
    EXPECT_EQ(through_shell(gaugehost::shell_word(word)), word) << gaugehost::shell_word(word);
  }
}

TEST(ShellWord, PlainWordsStayUnquoted) {
  EXPECT_EQ(gaugehost::shell_word("dist/navrecv.gau"), "dist/navrecv.gau");
  EXPECT_EQ(gaugehost::shell_word("ki204.png"), "ki204.png");
  EXPECT_EQ(gaugehost::shell_word("p\xC3\xA4nel.gau"), "'p\xC3\xA4nel.gau'");
}

TEST(NumberText, ReadsBackAsTheSameDouble) {
  const double values[] = {0.0, -0.0, 1.0, -1.0, 0.1, 1.0 / 3, 90, 359.5, -360, 7080, 1e300, -1e300,
                           std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
                           std::numeric_limits<double>::max(), 4294967296.0, 9007199254740993.0, 2147483647.5,
                           std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (double value : values) {
    const std::string text = host::number_text(value);
    double back = 12345;
    ASSERT_TRUE(gaugehost::parse_number(text, back)) << text;
    EXPECT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
  }
}

TEST(NumberText, NanAndTheInfinitiesAreWords) {
  EXPECT_EQ(host::number_text(std::nan("")), "nan");
  EXPECT_EQ(host::number_text(-std::nan("")), "nan");
  EXPECT_EQ(host::number_text(HUGE_VAL), "inf");
  EXPECT_EQ(host::number_text(-HUGE_VAL), "-inf");
  double back = 0;
  ASSERT_TRUE(gaugehost::parse_number("nan", back));
  EXPECT_TRUE(std::isnan(back));
}

}  // namespace
