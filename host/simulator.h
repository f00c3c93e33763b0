#pragma once
// The simulator's side of a panel, as the host plays it for every command:
// the table of the simulator variables the project knows (ranges, typical
// values, switches), the rules that go with them (a switch is on at 1 only;
// which set of elements power and panel lights select), and what the
// simulator does on its own with the key events the modules send (a knob's
// new OBS course becomes the OBS variable). The variables live in one
// store; the side's rules can be turned off for a test that needs the bare
// module.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/variable_store.h"

namespace host {

// Variables the host and its tools name by what they are: avionics power,
// the panel lights that choose how elements are lit, and the ADF needle's
// bearing.
constexpr uint32_t power_variable = 773;
constexpr uint32_t lighting_variable = 619;
constexpr uint32_t adf_needle_variable = 39;

// One simulator variable the project knows.
struct SimVariable {
  uint32_t id = 0;
  std::string name;
  std::string unit;           // "" for a plain number or flag
  double min = 0, max = 0;    // a useful range for controls and sweeps
  bool is_switch = false;     // 1 on, anything else off
  bool is_integer = false;    // read by the modules as a 32-bit integer
  double typical = 0;         // its value in a typical flight, powered by day
  // "NAV1 OBS course (degrees)": the name with its unit.
  std::string label() const { return unit.empty() ? name : name + " (" + unit + ")"; }
};

// The known variable of that identifier, or none.
const SimVariable* known_variable(uint32_t id);
// The known variable, or for an unknown identifier its number as the name
// and a generic range.
SimVariable variable_info(uint32_t id);
// Every known variable, in the table's order.
const SimVariable* known_variables_begin();
const SimVariable* known_variables_end();

// A switch variable's rule: 1 is on, anything else off, the value taken as
// the modules take it (truncated toward zero to a 32-bit integer).
bool switch_on(const VariableStore& variables, uint32_t id);
// The panel lights are on: elements without the luminous bit are drawn dimmed.
bool panel_lights_on(const VariableStore& variables);

// The two sets of elements a lit gauge switches between.
enum class LitSet { day, luminous };
// How a gauge's pass picks its set from power and panel lights.
enum class SetChoice {
  // While powered only (power on); lights on pick the luminous set, any
  // other value the day set. Unpowered, the set stays as it was.
  powered,
  // Whatever the power; lights exactly 0 pick the day set, exactly 1 the
  // luminous set, any other value leaves the set as it was.
  lights_0_or_1,
};
// The set a pass selects with the variables as they stand; none when it
// leaves the set as it was.
std::optional<LitSet> selected_set(SetChoice choice, const VariableStore& variables);

struct KeyEvent {
  uint32_t id = 0;
  uint32_t value = 0;
  bool operator==(const KeyEvent&) const = default;
};

// The variable the simulator sets to a key event's value, or none for an
// event it does not apply.
std::optional<uint32_t> variable_set_by(uint32_t event);
// The key event whose value the simulator takes into that variable, or none.
std::optional<uint32_t> event_setting(uint32_t variable);
// Values worth trying on any variable: every known variable's range ends
// and typical value, each once, in the table's order.
std::vector<double> known_values();

class Simulator {
 public:
  VariableStore& variables() { return store_; }
  const VariableStore& variables() const { return store_; }
  // The simulator's own side (key events applied): on unless turned off.
  void set_side(bool on) { side_ = on; }
  bool side() const { return side_; }
  // A module sent a key event: with the side on, the variable its rule
  // names takes the event's value.
  void key_event(const KeyEvent& event);
  // The variables the side set from key events since the last call, each
  // once (a feed sends them back to the simulator it follows).
  std::vector<uint32_t> take_set_by_events() { return std::exchange(set_by_events_, {}); }
  // Every known variable to its value in a typical flight.
  void set_typical();

 private:
  VariableStore store_;
  bool side_ = true;
  std::vector<uint32_t> set_by_events_;  // at most one entry a key-event rule
};

}  // namespace host
