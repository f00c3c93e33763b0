/*
 * Finds which simulator variables a gauge uses and describes them for display or control. The
 * search loads the module into a scratch host, takes the ids embedded in the gauge's elements,
 * then runs the gauge and adds the ids of the ModuleVars it hands to the panel services. Two fixed
 * tables supply the rest: names and ranges by variable id, and the variable that a key event sets.
 */
#include "tools/gaugehost/gauge_inputs.h"

#include <set>

#include "host/panel_host.h"
#include "host/records.h"

namespace gaugehost {
namespace {

namespace rec = host::records;

// One line per variable the project's gauges read.
const VariableInfo known_variables[] = {
    // id   name                                   min    max   switch
    {773, "avionics power",                         0,     1,    true},
    {619, "panel lights",                           0,     1,    true},
    {45,  "NAV1 OBS course (degrees)",              0,     359,  false},
    {44,  "NAV1 glideslope flag (1 = shown)",       0,     1,    false},
    {49,  "NAV1 NAV flag (non-zero = shown)",       0,     1,    false},
    {43,  "NAV1 TO/FROM (1 = TO, 2 = FROM)",        0,     2,    false},
    {40,  "NAV1 course deviation (0.6 px)",         -127,  127,  false},
    {41,  "NAV1 glideslope deviation (0.6 px)",     -127,  127,  false},
    {54,  "NAV2 OBS course (degrees)",              0,     359,  false},
    {58,  "NAV2 NAV flag (non-zero = shown)",       0,     1,    false},
    {52,  "NAV2 TO/FROM (1 = TO, 2 = FROM)",        0,     2,    false},
    {50,  "NAV2 course deviation (0.6 px)",         -127,  127,  false},
    {39,  "ADF needle (degrees)",                   0,     360,  false},
    {81,  "heading (degrees)",                      0,     359,  false},
    {25,  "station radial (1/182 degree)",          0,     65519, false},
    {61,  "needle source (not used)",               0,     360,  false},
    {352, "alternator current (118 = 1 A)",         0,     7080, false},
    {292, "ammeter variable 292 (not read)",        0,     100,  false},
    {298, "ammeter variable 298 (not read)",        0,     100,  false},
};

// The key events the modules send, and the variable each sets.
struct KeyEventTarget {
  uint32_t event, variable;
};
constexpr KeyEventTarget key_event_targets[] = {
    {65716, 45},  // NAV1 OBS course
    {65717, 54},  // NAV2 OBS course
};

}  // namespace

// Ids gather in a set, so a variable met several times is returned once and the result is in
// ascending order.
std::vector<uint32_t> variables_read(const std::string& module, const std::string& gauge) {
  host::PanelHost scratch;
  scratch.load(module);
  std::set<uint32_t> ids;
  // This walk comes before the start and sees the ids as loaded; one filled in while running is
  // found only through the service calls.
  for (uint32_t e : scratch.chain(gauge)) {
    for (uint32_t offset : rec::embedded_vars(scratch.read_u32(e + rec::element::type)))
      if (const uint32_t id = scratch.read_u32(e + offset + rec::module_var::id)) ids.insert(id);
  }
  auto collect = [&] {
    for (const host::ServiceCall& call : scratch.calls())
      if (call.offset == host::service::refresh_module_var || call.offset == host::service::init_module_var)
        ids.insert(scratch.read_u32(call.args[0] + rec::module_var::id));
    // Emptied after each look, so the next one goes through new calls only.
    scratch.clear_calls();
  };
  // A gauge that faults on the way still reads what was found before; the
  // fault itself is for whoever runs the gauge to report.
  try {
    // Calls made during the load are not counted as this gauge's.
    scratch.clear_calls();
    scratch.start(gauge);
    collect();
    // Powered by day, powered with lights, then unpowered: a gauge may refresh different variables
    // in each state.
    for (const auto& [power, lights] : {std::pair{1.0, 0.0}, {1.0, 1.0}, {0.0, 0.0}}) {
      scratch.set_number(host::power_variable, power);
      scratch.set_number(host::lighting_variable, lights);
      scratch.frame(gauge);
      collect();
    }
  } catch (const host::HostError&) {
    // Calls made before the fault are still recorded, so they are gathered here too.
    collect();
  }
  // Id 0 means no variable; the element walk skips it, but collect does not.
  ids.erase(0);
  return {ids.begin(), ids.end()};
}

// An id outside the table still gets a usable entry: 12 becomes "variable 12", from -1000 to 1000
// and not a switch.
VariableInfo variable_info(uint32_t id) {
  for (const VariableInfo& known : known_variables)
    if (known.id == id) return known;
  return {id, "variable " + std::to_string(id), -1000, 1000, false};
}

// Only the event's id decides: 65716 gives 45, and an id not in the table gives nullopt.
std::optional<uint32_t> variable_set_by(const host::KeyEvent& event) {
  for (const KeyEventTarget& target : key_event_targets)
    if (target.event == event.id) return target.variable;
  return std::nullopt;
}

}  // namespace gaugehost
