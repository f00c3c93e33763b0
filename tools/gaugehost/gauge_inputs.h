#pragma once
// What a gauge takes in: the simulator variables it reads, found from the
// module itself, and what the project knows about each (a name, a useful
// range, whether it is a switch), and the simulator's side of the key events
// the modules send. Shared by the soak and the live bench.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/panel_services.h"

namespace gaugehost {

// The variables a gauge reads: those embedded in its elements, and those its
// passes refresh or initialise, found by running it powered and unpowered,
// day and night, in a host of its own. A fault stops the search, not the caller.
std::vector<uint32_t> variables_read(const std::string& module, const std::string& gauge);

// What the project knows of a variable; unknown identifiers get their number
// as the name and a generic range.
struct VariableInfo {
  uint32_t id = 0;
  std::string name;
  double min = 0, max = 0;
  bool is_switch = false;  // 0 or 1
};
VariableInfo variable_info(uint32_t id);

// The variable the simulator sets to a key event's value (the OBS courses),
// or none for an event it does not apply.
std::optional<uint32_t> variable_set_by(const host::KeyEvent& event);

}  // namespace gaugehost
