#pragma once
// The table of the simulator variables the project knows: name, unit, a
// useful range, whether it is a switch or read as an integer, and its value
// in a typical flight. Every simulator fact the host and its tools need of
// a variable comes from here.
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Variables the host and its tools name by what they are: avionics power,
// the panel lights that choose how elements are lit, the ADF needle's
// bearing, and the two OBS courses that the simulator sets from key events.
constexpr uint32_t power_variable = 773;
constexpr uint32_t lighting_variable = 619;
constexpr uint32_t adf_needle_variable = 39;
constexpr uint32_t nav1_course_variable = 45;
constexpr uint32_t nav2_course_variable = 54;

// One simulator variable the project knows.
struct SimVariable {
  uint32_t id = 0;
  std::string name;
  std::string unit;           // "" for a plain number or flag
  double min = 0, max = 0;    // a useful range for controls and sweeps
  bool is_switch = false;     // 1 on, anything else off
  bool is_integer = false;    // read by the modules as a 32-bit integer
  double typical = 0;         // its value in a typical flight, powered by day
  // How far it moves from one picture to the next where a needle, card or
  // bar that it turns or moves is swept (about a degree, or two pixels); 0
  // for one that moves nothing by steps (a switch, a flag, TO/FROM).
  double picture_step = 0;
  // A name short enough for a control's label, its unit in it ("NAV1
  // course °").
  std::string short_name;
  // The decimals its value is read with where a value is made for it (a
  // sweep's): 0 for an integer or a whole-number scale.
  int decimals = 3;
  // Whether every gauge depends on it (avionics power, the panel lights):
  // a bench lists these first, before each gauge's own.
  bool panel_wide = false;
  // "NAV1 OBS course (degrees)": the name with its unit.
  std::string label() const { return unit.empty() ? name : name + " (" + unit + ")"; }
  // `value` at the resolution the variable is read with: integers whole,
  // others to `decimals` places (k / 10^d, the double nearest that
  // decimal, which prints short). NaN and the infinities stay as they are.
  double rounded(double value) const;
};

// The known variable of that identifier, or none.
const SimVariable* known_variable(uint32_t id);
// The known variable, or for an unknown identifier its number as the name
// and a generic range.
SimVariable variable_info(uint32_t id);
// Every known variable, in the table's order.
const SimVariable* known_variables_begin();
const SimVariable* known_variables_end();

// Values worth trying on any variable: every known variable's range ends
// and typical value, each once, in the table's order.
std::vector<double> known_values();

}  // namespace host
