// The simulator's rules as the host plays them, checked against the real
// modules where they meet: the panel lights as the renderer takes them,
// which set power and lights select, and variable 352's range reaching the
// ammeter face's full scale.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "host/sim/simulator.h"
#include "tests/support/module_records.h"

namespace {

using host::LitSet;
using host::SetChoice;

// The KI 204 unpowered keeps its set whatever the lighting, so its picture
// changes with 619 only where the host dims it: only 1 (truncated) is on.
TEST(Simulator, PanelLightsAreOnAtOneOnly) {
  host::ModuleHost host;
  ASSERT_NO_THROW(host.load(test::module_path("navrecv")));
  host.set_number(host::power_variable, 0);
  host.start("ki204");
  auto picture = [&](double lights) {
    host.set_number(host::lighting_variable, lights);
    host.frame("ki204");
    return host.render("ki204").pixels;
  };
  const auto dark = picture(0);
  const auto lit = picture(1);
  ASSERT_NE(lit, dark) << "lights on dim the elements that are not luminous";
  const struct {
    double lights;
    bool on;
  } rows[] = {{2, false}, {-1, false}, {0.5, false}, {std::nan(""), false}, {1e300, false}, {1.9, true}};
  for (const auto& row : rows) EXPECT_EQ(picture(row.lights), row.on ? lit : dark) << "619 = " << row.lights;
}

TEST(Simulator, PowerAndLightsSelectTheSet) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    SetChoice choice;
    double power, lights;
    std::optional<LitSet> set;
  } rows[] = {
      {SetChoice::powered, 1, 1, LitSet::luminous},        {SetChoice::powered, 1, 0, LitSet::day},
      {SetChoice::powered, 1, 2, LitSet::day},             {SetChoice::powered, 1.5, nan, LitSet::day},
      {SetChoice::powered, 0, 1, std::nullopt},            {SetChoice::powered, 2, 1, std::nullopt},
      {SetChoice::lights_0_or_1, 0, 1, LitSet::luminous},  {SetChoice::lights_0_or_1, 0, 0.5, LitSet::day},
      {SetChoice::lights_0_or_1, 1, 2, std::nullopt},      {SetChoice::lights_0_or_1, 1, -1, std::nullopt},
  };
  for (const auto& row : rows) {
    host::VariableStore variables;
    variables.set_number(host::power_variable, row.power);
    variables.set_number(host::lighting_variable, row.lights);
    EXPECT_EQ(host::selected_set(row.choice, variables), row.set)
        << "choice " << int(row.choice) << ", power " << row.power << ", lights " << row.lights;
  }
}

// The top of 352's range puts the needle on the last point of the
// ammeter's calibration table, the face's full scale.
TEST(Simulator, AlternatorCurrentReachesFullScale) {
  host::ModuleHost host;
  ASSERT_NO_THROW(host.load(test::module_path("ampmeter")));
  const host::SimVariable current = host::variable_info(352);
  host.set_number(352, current.max);
  host.start("ampmeter");
  host.frame("ampmeter");
  const uint32_t needle = host.chain("ampmeter").at(1);
  const auto table = host.records().calibration(host.records().needle(needle));
  ASSERT_FALSE(table.empty());
  EXPECT_NEAR(host.needle_value("ampmeter", needle), table.back().value, 0.01);
}

}  // namespace
