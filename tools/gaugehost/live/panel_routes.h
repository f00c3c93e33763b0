#pragma once
// The JSON interface of `gaugehost serve PANEL.toml` over a PanelBench.
#include <httplib.h>

#include "tools/gaugehost/live/panel_bench.h"

namespace gaugehost {

void add_panel_routes(httplib::Server& server, PanelBench& bench);

}  // namespace gaugehost
