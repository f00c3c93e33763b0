// The step language: every step prints as a line that parses back as the
// same step; decimal values beside raw bits; comments and blank lines; a
// mistake names its line.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <sstream>

#include "host/base/host_error.h"
#include "host/module_host.h"
#include "host/steps/step_runner.h"
#include "host/steps/step_language.h"
#include "tests/support/module_records.h"

namespace {

using host::Step;

TEST(Steps, EveryStepPrintsAsALineThatParsesBackTheSame) {
  const Step steps[] = {
      Step::frame("ki204"),
      Step::draw("ampmeter"),
      Step::restart("ki227"),
      Step::reload(),
      Step::click("ki204", 48, 220, 0),
      Step::click("ki229", -8, 270, host::max_step_hold),
      Step::click("g", INT32_MIN, INT32_MAX, 3),
      Step::set_number(45, 90),
      Step::set_number(45, -0.0),
      Step::set_number(352, 117882.5),
      Step::set_number(1, 4.9406564584124654e-324),  // the smallest subnormal
      Step::set_number(40, 1.7976931348623157e308),
      Step::set_number(40, 0.1),
      Step::set_number(25, std::numeric_limits<double>::infinity()),
      Step::set_number(25, -std::numeric_limits<double>::infinity()),
      Step::set_number(4294967295u, std::nan("")),
      Step::set_raw(43, 0x0000000080000000),
      Step::set_raw(45, 0x7FF0000000000001),  // a signalling NaN, kept bit for bit
      Step::set_raw(45, 0),
      Step::set_raw(45, 0xFFFFFFFFFFFFFFFF),
      Step::frames(1),
      Step::frames(host::max_step_frames),
      Step::sweep(45, 0, 359, 60),
      Step::sweep(352, 117882.5, -0.0, 1),
      Step::sweep(39, -std::numeric_limits<double>::infinity(), 0.1, 2),
  };
  for (const Step& step : steps) {
    const std::string line = host::print_step(step);
    SCOPED_TRACE(line);
    std::string error;
    const std::optional<Step> back = host::parse_step(line, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, step);
    EXPECT_EQ(host::print_step(*back), line);
  }
  std::istringstream all(host::print_steps({std::begin(steps), std::end(steps)}));
  EXPECT_EQ(host::parse_steps(all, "all"), std::vector<Step>(std::begin(steps), std::end(steps)));
}

TEST(Steps, LinesAsAPersonWritesThem) {
  const struct {
    const char* line;
    std::optional<Step> step;
  } rows[] = {
      {"", std::nullopt},
      {"   \t", std::nullopt},
      {"# a comment", std::nullopt},
      {"frame ki204   # and one after a step", Step::frame("ki204")},
      {"  click ki204 82 164 0\r", Step::click("ki204", 82, 164, 0)},
      {"set 45 100", Step::set_number(45, 100)},
      {"set 45 1e2", Step::set_number(45, 100)},
      {"set 45 0x4059000000000000", Step::set_raw(45, 0x4059000000000000)},
      {"set 43 0X1", Step::set_raw(43, 1)},
      {"set 619 -inf", Step::set_number(619, -std::numeric_limits<double>::infinity())},
      {"frames 20", Step::frames(20)},
      {"sweep 45 0 90 10  # the course round to east", Step::sweep(45, 0, 90, 10)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    std::string error;
    EXPECT_EQ(host::parse_step(row.line, error), row.step);
    EXPECT_EQ(error, "");
  }
}

TEST(Steps, AMistakeNamesItsLineAndWhatWasExpected) {
  const struct {
    const char* line;
    const char* says;
  } rows[] = {
      {"frmae ki204", "not a step: 'frmae ki204'"},
      {"frame", "frame takes a gauge name"},
      {"frame ki204 ki203", "frame takes a gauge name"},
      {"reload now", "reload takes nothing after it"},
      {"set 0 1", "set takes a variable from 1 to 4294967295"},
      {"set 4294967296 1", "set takes a variable from 1 to 4294967295"},
      {"set 45", "set takes a variable"},
      {"set 45 ninety", "'ninety' is not a number"},
      {"set 45 0x10000000000000000", "is not 8 bytes in hex"},
      {"set 45 0xG", "is not 8 bytes in hex"},
      {"set 45 0x-1", "is not 8 bytes in hex"},
      {"click ki204 1 2", "click takes a gauge, a face pixel and the frames held"},
      {"click ki204 1 2 10001", "click takes a gauge"},
      {"click ki204 1 2 -1", "click takes a gauge"},
      {"click ki204 x 2 0", "click takes a gauge"},
      {"frames", "frames takes how many frames"},
      {"frames 0", "frames takes how many frames"},
      {"frames 1000001", "frames takes how many frames"},
      {"sweep 45 0 90", "sweep takes a variable, two numbers and how many frames"},
      {"sweep 45 zero 90 10", "sweep takes a variable"},
      {"sweep 0 0 90 10", "sweep takes a variable"},
      {"sweep 45 0 90 0", "sweep takes a variable"},
      // Bytes that print nothing, or not as themselves, are escaped; a byte
      // order mark is skipped only before the first line.
      {"\xEF\xBB\xBF" "frames 2", "not a step: '\\ufeffframes 2'"},
      {"fr\x01me\x1b[2J ki204", "not a step: 'fr\\x01me\\x1b[2J ki204'"},
      {"set 45 9\xff", "'9\\xff' is not a number"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    std::istringstream in(std::string("frame ki204\n# fine so far\n") + row.line + "\nframe ki204\n");
    try {
      host::parse_steps(in, "steps.txt");
      ADD_FAILURE() << "no error";
    } catch (const host::HostError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("steps.txt:3: ")) << e.what();
      EXPECT_NE(std::string(e.what()).find(row.says), std::string::npos) << e.what();
    }
  }
}

// A sweep's first frame has FROM, its last TO, and the frames between move
// evenly; one frame has TO.
TEST(Steps, ASweepMovesItsVariableEvenlyFromFirstToLastFrame) {
  const Step sweep = Step::sweep(45, 0, 90, 4);
  const double expected[] = {0, 30, 60, 90};
  for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(sweep.sweep_value(k), expected[k]) << "frame " << k;
  EXPECT_EQ(Step::sweep(45, 10, 20, 1).sweep_value(0), 20);
  EXPECT_EQ(Step::sweep(45, 350, 10, 2).sweep_value(0), 350);
}

// The values between a sweep's ends are made at the resolution the
// simulator's table gives the variable: whole for an integer or a switch,
// else its decimals, so that a recording of them prints short numbers. Its
// ends stay as given.
TEST(Steps, ASweepSetsItsVariableAtTheResolutionItIsReadWith) {
  struct Row {
    Step sweep;
    std::vector<std::string> printed;  // each frame's value as a set step prints it
  };
  const Row rows[] = {
      // Heading, two decimals: 0.054 and the like, never 0.05399999998742715.
      {Step::sweep(81, 0, 0.1, 4), {"0", "0.03", "0.07", "0.1"}},
      {Step::sweep(81, 10, 359, 7), {"10", "68.17", "126.33", "184.5", "242.67", "300.83", "359"}},
      // TO/FROM is read as an integer.
      {Step::sweep(43, 0, 2, 4), {"0", "1", "1", "2"}},
      // The alternator's current is a whole number of its units.
      {Step::sweep(352, 0, 100, 4), {"0", "33", "67", "100"}},
      // The ends as given, however many decimals.
      {Step::sweep(81, 0.123456, 1.654321, 3), {"0.123456", "0.89", "1.654321"}},
      // A variable the table does not know: three decimals.
      {Step::sweep(9999, 0, 1, 4), {"0", "0.333", "0.667", "1"}},
  };
  for (const Row& row : rows) {
    std::vector<std::string> printed;
    for (int k = 0; k < row.sweep.count; ++k) {
      const std::string line = print_step(Step::set_number(row.sweep.id, row.sweep.sweep_value(k)));
      printed.push_back(line.substr(line.rfind(' ') + 1));
    }
    EXPECT_EQ(printed, row.printed) << print_step(row.sweep);
  }
}

// frames N runs every started gauge, in the order they started; a sweep
// sets its variable before each of its frames and leaves it at its end.
TEST(Steps, FramesRunEveryStartedGaugeInOrderAndASweepEndsAtItsLastValue) {
  host::ModuleHost host;
  host.load(test::module_path("navrecv"));
  host::StepRunner runner(host);
  std::istringstream in("set 773 1\nframe ki204\nframe ki203\nframes 3\nsweep 45 0 90 10\n");
  const std::vector<Step> steps = host::parse_steps(in, "steps");
  for (size_t i = 0; i < 3; ++i) runner.run(steps[i]);
  EXPECT_EQ(runner.started(), (std::vector<std::string>{"ki204", "ki203"}));
  const uint32_t ki204 = host.records().root(host.gauge_header("ki204"));
  const uint32_t ki203 = host.records().root(host.gauge_header("ki203"));
  host.clear_calls();
  runner.run(steps[3]);
  runner.run(steps[4]);
  std::vector<uint32_t> updated;  // the root of each update pass, in order
  for (const host::ServiceCall& call : host.calls())
    if (call.offset == host::service::update_elements) updated.push_back(call.args.at(0));
  ASSERT_EQ(updated.size(), 26u) << "13 frames of each gauge";
  for (size_t i = 0; i < updated.size(); ++i) EXPECT_EQ(updated[i], i % 2 == 0 ? ki204 : ki203) << "pass " << i;
  EXPECT_EQ(host.variables().number(45), 90);
  EXPECT_EQ(host.needle_value("ki204", host.chain("ki204").at(2)), 90) << "the course followed the sweep";
}

// A text's first line may start with a UTF-8 byte order mark; each step
// keeps its line.
TEST(Steps, AByteOrderMarkIsSkippedAndEachStepKeepsItsLine) {
  std::istringstream in("\xEF\xBB\xBF# flight\nset 773 1\n\nframes 2\n");
  const std::vector<Step> steps = host::parse_steps(in, "f.steps");
  ASSERT_EQ(steps, (std::vector<Step>{Step::set_number(773, 1), Step::frames(2)}));
  EXPECT_EQ(steps[0].line, 2);
  EXPECT_EQ(steps[1].line, 4);
  EXPECT_EQ(host::step_place("f.steps", steps[1]), "f.steps:4");
}

// A gauge a file names is checked before any step runs, and said by the
// file and its line.
TEST(Steps, AGaugeNotAmongThoseGivenIsAMistakeOfItsLine) {
  std::istringstream in("set 773 1\nframe ki204\nclick ki2\x07 1 1 0\ndraw ki205\n");
  const std::vector<Step> steps = host::parse_steps(in, "f.steps");
  try {
    host::check_gauges(steps, "f.steps", {"ki204", "ki203"});
    ADD_FAILURE() << "no error";
  } catch (const host::HostError& e) {
    EXPECT_EQ(std::string(e.what()), "f.steps:3: no gauge \"ki2\\x07\" (there are: ki204 ki203)");
  }
  EXPECT_NO_THROW(host::check_gauges(steps, "f.steps", {"ki205", "ki2\x07", "ki204"}));
}

// When gauges start: those driven, in their order, before the first step
// that runs a gauge (the sets before it are what they start with), and
// again after a reload; a gauge a step names, at that step.
TEST(Steps, TheGaugesDrivenStartBeforeTheFirstStepThatRunsOne) {
  host::ModuleHost host;
  host.load(test::module_path("navrecv"));
  host::StepRunner runner(host, {"ki229", "ki204"});
  const struct {
    const char* step;
    std::vector<std::string> started;  // after the step
  } rows[] = {
      {"set 773 1", {}},
      {"reload", {}},
      {"set 45 90", {}},
      {"draw ki204", {"ki229", "ki204"}},
      {"frame ki203", {"ki229", "ki204", "ki203"}},
      {"reload", {}},
      {"set 45 10", {}},
      {"frames 1", {"ki229", "ki204"}},
      {"reload", {}},
      {"click ki227 1 1 0", {"ki229", "ki204", "ki227"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.step);
    std::string error;
    runner.run(*host::parse_step(row.step, error));
    EXPECT_EQ(runner.started(), row.started);
  }
}

}  // namespace
