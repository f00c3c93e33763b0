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

// The text of a panel file at `path` that reads back as that panel: its
// size and background, and each gauge at its place at its face's size,
// the modules named from the file's folder. Throws HostError as above.
std::string modules_side_by_side_file(const std::vector<std::string>& modules, const std::string& path);

}  // namespace host
