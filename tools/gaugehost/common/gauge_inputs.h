#pragma once
// What a gauge takes in: the simulator variables it reads, found from the
// module itself (what the project knows of each is in host/simulator.h).
// Shared by the soak and the live bench.
#include <cstdint>
#include <string>
#include <vector>

namespace gaugehost {

// The variables a gauge reads: those embedded in its elements, and those its
// passes refresh or initialise, found by running it powered and unpowered,
// day and night, in a host of its own. A fault stops the search, not the caller.
std::vector<uint32_t> variables_read(const std::string& module, const std::string& gauge);

}  // namespace gaugehost
