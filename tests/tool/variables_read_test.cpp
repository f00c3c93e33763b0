// The variables each gauge reads, as the bench and the soak find them from
// the module: those its code reads and those the host draws by, and not
// those it only carries (the needles' unused source 61) or only prepares
// (the ammeter's 292 and 298).
#include <gtest/gtest.h>

#include "tests/support/module_records.h"
#include "tools/gaugehost/common/variables_read.h"

namespace {

TEST(GaugeScene, EachGaugeListsWhatItReads) {
  const struct {
    const char* module;
    const char* gauge;
    std::vector<uint32_t> read;
  } rows[] = {
      {"navrecv", "ki204", {40, 41, 43, 44, 45, 49, 619, 773}},
      {"navrecv", "ki203", {50, 52, 54, 58, 619, 773}},
      {"navrecv", "ki227", {39, 619, 773}},
      {"navrecv", "ki229", {25, 39, 81, 619, 773}},
      {"ampmeter", "ampmeter", {352}},
  };
  for (const auto& row : rows)
    EXPECT_EQ(gaugehost::variables_read(test::module_path(row.module), row.gauge), row.read) << row.gauge;
}

}  // namespace
