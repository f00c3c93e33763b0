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
//   [feed]                         # optional: values from a running simulator
//   protocol = "flightgear"        # FlightGear's generic protocol over UDP
//   listen = "127.0.0.1:5500"      # where its lines arrive (loopback unless given)
//   from = ["127.0.0.1"]           # the senders taken (loopback unless given)
//   send_to = "127.0.0.1:5501"     # optional, with send: where knobs' values go
//   send = [45, 54]                # the variables sent, in the input's order
//   [[feed.field]]                 # one per field, in the order they come
//   name = "NAV1 OBS"              # optional
//   variable = 45                  # none: a field not used
//   scale = 1.0                    # or threshold = X, or table = [[IN, OUT], ...]
//   offset = 0.0                   # (host/feed/feed.h says what each rule does)
//
// Every mistake is one HostError "FILE:LINE: reason": a key missing, of the
// wrong type or unknown, a gauge that does not fit on the panel or overlaps
// another, a module that will not load, a gauge it does not have, a feed
// field's rule that is not one.
#include <memory>
#include <optional>
#include <string>

#include "host/feed/feed.h"
#include "host/panel/panel.h"

namespace host {

// The largest panel, and gauge drawn, in either direction.
constexpr int max_panel_side = 4096;

// Whether a file named on the command line is a panel file (.toml).
bool is_panel_file(const std::string& path);

// Reads the file and loads the panel's modules; throws HostError. The
// [feed] table is checked always, and given in `feed` when asked for.
std::unique_ptr<Panel> read_panel_file(const std::string& path, std::optional<FeedConfig>* feed = nullptr);
// The same of a panel file's text, as if read from `path` (which names it
// in mistakes and whose folder the modules are found beside).
std::unique_ptr<Panel> read_panel_text(const std::string& text, const std::string& path,
                                       std::optional<FeedConfig>* feed = nullptr);

}  // namespace host
