// A feed from a running simulator: each field's rule, the newest line
// winning, every bad line refused and counted without changing a variable,
// a knob's course sent back and held against the lines that cross it; the
// shipped panel's amperes landing on the ammeter's marks; and the live
// bench following a feed over UDP.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>

#include "host/draw/calibration.h"
#include "host/feed/feed.h"
#include "host/panel/panel_file.h"
#include "host/module_host.h"
#include "host/records/record_view.h"
#include "host/records/record_offsets.h"
#include "host/sim/simulator.h"
#include "tests/support/json_answer.h"
#include "tests/support/module_records.h"
#include "tests/support/test_folder.h"
#include "tools/gaugehost/live/live_bench.h"

namespace {

namespace fs = std::filesystem;
using host::Feed;
using host::FeedConfig;
using host::FeedField;
using host::FeedRefusal;
using host::Step;
using Clock = Feed::Clock;

FeedField linear(uint32_t id, double scale = 1, double offset = 0) {
  FeedField f;
  f.variable = id;
  f.scale = scale;
  f.offset = offset;
  return f;
}

// NAV1 OBS, a course deviation, TO and FROM summed, a voltage switch, and
// a field not used.
FeedConfig config() {
  FeedConfig c;
  c.fields = {linear(45), linear(40, 12.7), linear(43), linear(43, 2), {}, {}};
  c.fields[4].variable = 773;
  c.fields[4].rule = FeedField::Rule::threshold;
  c.fields[4].threshold = 20;
  c.send_to = host::FeedAddress{"127.0.0.1", 5501};
  c.send = {45};
  return c;
}

// What the sets of a feed do to a store.
void apply_sets(host::VariableStore& store, const std::vector<host::VariableSet>& sets) {
  for (const host::VariableSet& s : sets) store.set_number(s.id, s.value);
}

TEST(Feed, EachFieldBecomesItsVariableByItsRule) {
  FeedField table;
  table.variable = 352;
  table.rule = FeedField::Rule::table;
  table.table = {{0, -100}, {10, 900}, {20, 1100}};
  FeedField threshold;
  threshold.rule = FeedField::Rule::threshold;
  threshold.threshold = 0.5;
  const struct {
    FeedField field;
    double in, out;
  } rows[] = {
      {linear(40, 12.7), -10, -127},      {linear(49, -1, 1), 1, 0},        {linear(49, -1, 1), 0, 1},
      {threshold, 0.5, 1},                {threshold, 0.4999, 0},           {table, 5, 400},
      {table, 15, 1000},                  {table, -3, -100},  // held at the ends
      {table, 99, 1100},                  {table, 10, 900},
  };
  for (const auto& row : rows) EXPECT_DOUBLE_EQ(row.field.convert(row.in), row.out) << row.in;

  Feed feed(config());
  host::VariableStore store;
  const auto now = Clock::now();
  feed.take("90,-5,1,0,28,0\n", "127.0.0.1", now);  // TO, powered
  apply_sets(store, feed.sets(store, now));
  EXPECT_EQ(store.number(45), 90);
  EXPECT_DOUBLE_EQ(store.number(40), -63.5);
  EXPECT_EQ(store.number(43), 1);
  EXPECT_EQ(store.number(773), 1);
  feed.take("90,-5,0,1,12,0\n", "127.0.0.1", now);  // FROM, unpowered: only what changed is set
  const std::vector<host::VariableSet> sets = feed.sets(store, now);
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0], (host::VariableSet{43, 2}));
  EXPECT_EQ(sets[1], (host::VariableSet{773, 0}));
  EXPECT_TRUE(feed.sets(store, now).empty()) << "a line is applied once";
}

TEST(Feed, TheNewestLineWins) {
  Feed feed(config());
  host::VariableStore store;
  const auto now = Clock::now();
  feed.take("10,0,0,0,0,0\n11,0,0,0,0,0\n", "127.0.0.1", now);
  feed.take("12,0,0,0,0,0", "127.0.0.1", now);
  apply_sets(store, feed.sets(store, now));
  EXPECT_EQ(store.number(45), 12);
  EXPECT_EQ(feed.status(now).lines, 3u);
}

TEST(Feed, ABadLineChangesNothingAndIsCountedWithItsReason) {
  const struct {
    std::string datagram;
    std::string sender = "127.0.0.1";
    FeedRefusal why;
  } rows[] = {
      {"1,2,3\n", "127.0.0.1", FeedRefusal::field_count},
      {"1,2,3,4,5,6,7\n", "127.0.0.1", FeedRefusal::field_count},
      {"\n", "127.0.0.1", FeedRefusal::field_count},
      {"", "127.0.0.1", FeedRefusal::field_count},
      {"90,abc,0,1,0,28\n", "127.0.0.1", FeedRefusal::not_a_number},
      {"90,,0,1,0,28\n", "127.0.0.1", FeedRefusal::not_a_number},
      {"90,1x,0,1,0,28\n", "127.0.0.1", FeedRefusal::not_a_number},
      {"nan,0,0,1,0,28\n", "127.0.0.1", FeedRefusal::not_finite},
      {"90,-inf,0,1,0,28\n", "127.0.0.1", FeedRefusal::not_finite},
      {"90,1e400,0,1,0,28\n", "127.0.0.1", FeedRefusal::out_of_range},
      {"90,2e9,0,1,0,28\n", "127.0.0.1", FeedRefusal::out_of_range},
      {std::string("90,0\0,0,1,0,28\n", 15), "127.0.0.1", FeedRefusal::not_text},
      {"90,\xff,0,1,0,28\n", "127.0.0.1", FeedRefusal::not_text},
      {std::string(host::max_feed_datagram + 1, '1'), "127.0.0.1", FeedRefusal::too_long},
      {"91,0,0,1,0,28\n", "10.0.0.5", FeedRefusal::sender},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.datagram.substr(0, 40));
    Feed feed(config());
    host::VariableStore store;
    const auto now = Clock::now();
    feed.take("90,0,0,1,0,28\n", "127.0.0.1", now);
    apply_sets(store, feed.sets(store, now));
    const host::VariableStore before = store;
    feed.take(row.datagram, row.sender, now);
    EXPECT_TRUE(feed.sets(store, now).empty());
    const Feed::Status s = feed.status(now);
    EXPECT_EQ(s.lines, 1u);
    EXPECT_EQ(s.refused, 1u);
    EXPECT_EQ(s.refused_by[size_t(row.why)], 1u) << s.last_refusal;
    EXPECT_TRUE(s.last_refusal.starts_with(host::feed_refusal_name(row.why))) << s.last_refusal;
    for (uint32_t id : {45u, 40u, 43u, 773u}) EXPECT_EQ(store.raw(id), before.raw(id)) << id;
  }
}

TEST(Feed, CountsItsLinesOverTheLastWholeSecond) {
  Feed feed(config());
  const auto t0 = Clock::now();
  for (int k = 0; k < 10; ++k) feed.take("90,0,0,1,0,28", "127.0.0.1", t0 + std::chrono::milliseconds(100 * k));
  EXPECT_EQ(feed.status(t0 + std::chrono::milliseconds(950)).lines_per_second, 0) << "no second has ended yet";
  EXPECT_EQ(feed.status(t0 + std::chrono::milliseconds(1050)).lines_per_second, 10);
  feed.take("90,0,0,1,0,28", "127.0.0.1", t0 + std::chrono::milliseconds(1000));
  EXPECT_EQ(feed.status(t0 + std::chrono::milliseconds(1500)).lines_per_second, 10) << "the second before";
  EXPECT_EQ(feed.status(t0 + std::chrono::milliseconds(2500)).lines_per_second, 1);
  EXPECT_EQ(feed.status(t0 + std::chrono::milliseconds(3100)).lines_per_second, 0) << "a second without a line";
}

TEST(Feed, IsLostASecondAfterItsLastLineAndBackWithTheNext) {
  Feed feed(config());
  const auto start = Clock::now();
  EXPECT_TRUE(feed.status(start).lost) << "no line yet";
  EXPECT_FALSE(feed.status(start).age_ms);
  feed.take("90,0,0,1,0,28", "127.0.0.1", start);
  EXPECT_FALSE(feed.status(start + std::chrono::milliseconds(999)).lost);
  EXPECT_TRUE(feed.status(start + std::chrono::milliseconds(1001)).lost);
  feed.take("90,0,0,1,0,28", "127.0.0.1", start + std::chrono::seconds(5));
  const Feed::Status back = feed.status(start + std::chrono::seconds(5));
  EXPECT_FALSE(back.lost);
  EXPECT_EQ(*back.age_ms, 0);
}

TEST(Feed, AKnobsCourseGoesBackAndHoldsAgainstTheLinesThatCrossIt) {
  Feed feed(config());
  host::Simulator sim;
  const auto t0 = Clock::now();
  feed.take("90,0,0,1,0,28", "127.0.0.1", t0);
  apply_sets(sim.variables(), feed.sets(sim.variables(), t0));
  EXPECT_FALSE(feed.reply(sim, t0)) << "nothing to send while only the feed set the course";

  sim.key_event({65716, 91});  // the KI 204's knob: course up
  EXPECT_EQ(feed.reply(sim, t0), "91\n");
  EXPECT_FALSE(feed.reply(sim, t0)) << "sent once";

  // A line the simulator sent before it had the new course does not put
  // the old one back; the other fields still come through.
  feed.take("90,-5,0,1,0,28", "127.0.0.1", t0 + std::chrono::milliseconds(100));
  apply_sets(sim.variables(), feed.sets(sim.variables(), t0 + std::chrono::milliseconds(100)));
  EXPECT_EQ(sim.variables().number(45), 91);
  EXPECT_DOUBLE_EQ(sim.variables().number(40), -63.5);
  // Once a line carries it, the feed has the course again.
  feed.take("91,-5,0,1,0,28", "127.0.0.1", t0 + std::chrono::milliseconds(200));
  apply_sets(sim.variables(), feed.sets(sim.variables(), t0 + std::chrono::milliseconds(200)));
  feed.take("120,-5,0,1,0,28", "127.0.0.1", t0 + std::chrono::milliseconds(300));
  apply_sets(sim.variables(), feed.sets(sim.variables(), t0 + std::chrono::milliseconds(300)));
  EXPECT_EQ(sim.variables().number(45), 120);

  // A simulator that never takes it: the hold runs out and its course wins.
  sim.key_event({65716, 121});
  ASSERT_TRUE(feed.reply(sim, t0 + std::chrono::seconds(1)));
  feed.take("120,-5,0,1,0,28", "127.0.0.1", t0 + std::chrono::milliseconds(2900));
  apply_sets(sim.variables(), feed.sets(sim.variables(), t0 + std::chrono::milliseconds(2900)));
  EXPECT_EQ(sim.variables().number(45), 121);
  feed.take("120,-5,0,1,0,28", "127.0.0.1", t0 + std::chrono::milliseconds(3100));
  apply_sets(sim.variables(), feed.sets(sim.variables(), t0 + std::chrono::milliseconds(3100)));
  EXPECT_EQ(sim.variables().number(45), 120);
  EXPECT_EQ(feed.status(t0).sent, 2u);
}

// The shipped panel's feed puts the ammeter's needle on the face's 0, 30
// and 60 A marks (their middle, as drawn) for 0, 30 and 60 amperes, within
// half a degree: the needle's calibration is not linear in variable 352.
TEST(Feed, TheShippedPanelsAmperesLandOnTheAmmetersMarks) {
  test::TestFolder folder;
  fs::create_directories(folder.path / "panels");
  fs::create_directories(folder.path / "dist");
  fs::copy_file(fs::path(GAUGES_SOURCE_DIR) / "panels/flightgear.toml", folder.path / "panels/flightgear.toml");
  for (const char* m : {"navrecv", "ampmeter"}) fs::copy_file(test::module_path(m), folder.path / "dist" / (std::string(m) + ".gau"));
  std::optional<FeedConfig> config;
  const auto panel = host::read_panel_file((folder.path / "panels/flightgear.toml").string(), &config);
  ASSERT_TRUE(config);
  const FeedField* amps = nullptr;
  for (const FeedField& f : config->fields)
    if (f.variable == 352u) amps = &f;
  ASSERT_TRUE(amps);
  // The needle's table and pivot as the module's records give them.
  const host::ModuleHost& ammeter = *panel->gauge("ampmeter").host;
  const host::RecordView& view = ammeter.records();
  std::optional<host::ElementRecord> needle;
  for (uint32_t e : ammeter.chain("ampmeter"))
    if (view.element(e).type == host::records::element_type::needle) needle = view.element(e);
  ASSERT_TRUE(needle);
  std::vector<host::raster::CalibrationPoint> table;
  for (const auto& p : view.calibration(view.needle(needle->address))) table.push_back({p.x, p.y, p.value});
  const double pivot_x = needle->x, pivot_y = needle->y;
  // Each mark's middle row, as the face draws it (white spans from row 31 to 45).
  const struct {
    double amps, mark_x, mark_y;
  } marks[] = {{0, 37.5, 38}, {30, 102.5, 38}, {60, 170.5, 38}};
  for (const auto& m : marks) {
    const double want = std::atan2(m.mark_y - pivot_y, m.mark_x - pivot_x) * 180 / std::numbers::pi;
    // The needle's callback hands the host the variable over 118.
    const double got = host::raster::table_direction(table, pivot_x, pivot_y, amps->convert(m.amps) / 118);
    EXPECT_NEAR(got, want, 0.5) << m.amps << " A";
  }
}

}  // namespace
