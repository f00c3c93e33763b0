#pragma once
// The simulator's side of a panel, as the host plays it for every command:
// the table of the simulator variables the project knows, and what the
// simulator does on its own with the key events the modules send (a knob's
// new OBS course becomes the OBS variable). The variables live in one
// store; the side's rules can be turned off for a test that needs the bare
// module.
#include <cstdint>
#include <optional>
#include <string>

#include "host/variable_store.h"

namespace host {

// Variables the host itself reads: avionics power, and the panel lights that
// choose how elements are lit.
constexpr uint32_t power_variable = 773;
constexpr uint32_t lighting_variable = 619;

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

struct KeyEvent {
  uint32_t id = 0;
  uint32_t value = 0;
  bool operator==(const KeyEvent&) const = default;
};

// The variable the simulator sets to a key event's value, or none for an
// event it does not apply.
std::optional<uint32_t> variable_set_by(uint32_t event);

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
  // Every known variable to its value in a typical flight.
  void set_typical();

 private:
  VariableStore store_;
  bool side_ = true;
};

}  // namespace host
