#pragma once
// The simulator's side of a panel, as the host plays it for every command:
// the rules that go with the variables of the table in sim_variables.h (a switch is on at 1 only;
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

#include "host/sim/sim_variables.h"
#include "host/sim/variable_store.h"

namespace host {

// A switch variable's rule: 1 is on, anything else off, the value taken as
// the modules take it (truncated toward zero to a 32-bit integer).
bool switch_on(const VariableStore& variables, uint32_t id);
// The lighting rule, the same in every picture: while the panel lights are
// on, elements without the luminous bit are drawn at dimmed_brightness and
// luminous ones at full brightness; with them off, every element at full.
bool panel_lights_on(const VariableStore& variables);
constexpr float dimmed_brightness = 0.35f;
constexpr float element_brightness(bool lights_on, bool luminous) {
  return lights_on && !luminous ? dimmed_brightness : 1.0f;
}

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
