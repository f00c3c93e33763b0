/*
 * Plays the simulator's rules over a VariableStore: switches and lighting are read from it, and
 * key events write to it. One rule table serves both directions, from event to variable and back.
 * Simulator::key_event also notes which variables it set, until take_set_by_events empties that
 * list.
 */
#include "host/sim/simulator.h"

#include <algorithm>
#include <iterator>

#include "host/base/to_int32.h"

namespace host {
namespace {

// What the simulator does with the key events the modules send.
struct KeyEventRule {
  uint32_t event, variable;
};
constexpr KeyEventRule key_event_rules[] = {
    {65716, nav1_course_variable},  // a new NAV1 OBS course
    {65717, nav2_course_variable},  // a new NAV2 OBS course
};

}  // namespace

// Truncation comes before the test, so 1.9 is on while 0.9 and 2 are off.
bool switch_on(const VariableStore& variables, uint32_t id) { return to_int32(variables.number(id)) == 1; }

bool panel_lights_on(const VariableStore& variables) { return switch_on(variables, lighting_variable); }

// The choices part on odd values: with lights at 5, powered gives the day set if power is on,
// while lights_0_or_1 gives none.
std::optional<LitSet> selected_set(SetChoice choice, const VariableStore& variables) {
  const int32_t lights = to_int32(variables.number(lighting_variable));
  switch (choice) {
    case SetChoice::powered:
      if (!switch_on(variables, power_variable)) return std::nullopt;
      return lights == 1 ? LitSet::luminous : LitSet::day;
    case SetChoice::lights_0_or_1:
      if (lights != 0 && lights != 1) return std::nullopt;
      return lights == 1 ? LitSet::luminous : LitSet::day;
  }
  return std::nullopt;
}



std::optional<uint32_t> variable_set_by(uint32_t event) {
  for (const KeyEventRule& rule : key_event_rules)
    if (rule.event == event) return rule.variable;
  return std::nullopt;
}

std::optional<uint32_t> event_setting(uint32_t variable) {
  for (const KeyEventRule& rule : key_event_rules)
    if (rule.variable == variable) return rule.event;
  return std::nullopt;
}

void Simulator::key_event(const KeyEvent& event) {
  if (!side_) return;
  const auto variable = variable_set_by(event.id);
  if (!variable) return;
  // A double holds every 32-bit value exactly. A repeated event overwrites the number but leaves a
  // single note of the variable.
  store_.set_number(*variable, double(event.value));
  if (std::find(set_by_events_.begin(), set_by_events_.end(), *variable) == set_by_events_.end())
    set_by_events_.push_back(*variable);
}

// Writes straight to the store, so these variables are not noted as set by events.
void Simulator::set_typical() {
  for (const SimVariable* v = known_variables_begin(); v != known_variables_end(); ++v) store_.set_number(v->id, v->typical);
}

}  // namespace host
