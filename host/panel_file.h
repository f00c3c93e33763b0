#pragma once
// A panel file: a panel laid out by hand in TOML, read into a Panel.
//
//   size = [730, 260]              # the panel's picture, in pixels
//   background = "#1c1c1c"         # a colour, or a PNG file (relative to
//                                  # this file; size may then be left out)
//   [[gauge]]                      # one per gauge, drawn in this order
//   module = "../dist/navrecv.gau" # relative to this file
//   name = "ki204"
//   at = [0, 0]                    # the gauge's top-left corner
//   size = [126, 127]              # optional: drawn scaled to this size
//
// Every mistake is one HostError "FILE:LINE: reason": a key missing, of the
// wrong type or unknown, a gauge that does not fit on the panel or overlaps
// another, a module that will not load, a gauge it does not have.
#include <memory>
#include <string>

#include "host/panel.h"

namespace host {

// The largest panel, and gauge drawn, in either direction.
constexpr int max_panel_side = 4096;

// Whether a file named on the command line is a panel file (.toml).
bool is_panel_file(const std::string& path);

// Reads the file and loads the panel's modules; throws HostError.
std::unique_ptr<Panel> read_panel_file(const std::string& path);

}  // namespace host
