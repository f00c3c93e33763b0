#pragma once
// What a gauge takes in: the simulator variables it reads, found from the
// module itself (what the project knows of each is in host/sim/simulator.h).
// Shared by the soak and the live bench.
#include <cstdint>
#include <string>
#include <vector>

namespace host {
class ModuleHost;
}

namespace gaugehost {

// The variables a gauge reads: those whose value its code reads from a
// ModuleVar (embedded in its elements, or refreshed or initialised through
// the panel services), and those whose value the host itself draws by (a
// needle, slider or sprite without a callback). Found by starting the gauge
// on `host`, which must not have started it, and running and drawing it
// through the step runner, powered and unpowered, day and night, with its
// ModuleVars' values watched;
// the host is left fit only to be thrown away or reloaded. A fault stops the
// search, not the caller.
std::vector<uint32_t> variables_read(host::ModuleHost& host, const std::string& gauge);
// The same, in a host of its own.
std::vector<uint32_t> variables_read(const std::string& module, const std::string& gauge);

}  // namespace gaugehost
