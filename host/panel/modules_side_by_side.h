#pragma once
// A panel made from module files given alone (`gaugehost serve A.gau
// B.gau`): every gauge of every module side by side at its face's own size,
// left to right in the order of the modules and their gauges, wrapping into
// rows so that the panel stays within a screen's width, on a plain
// background.
#include <memory>
#include <string>
#include <vector>

#include "host/panel/panel.h"

namespace host {

// The panel of those modules; throws HostError naming a file that will not
// load.
std::unique_ptr<Panel> modules_side_by_side(const std::vector<std::string>& modules);

}  // namespace host
