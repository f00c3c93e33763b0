#pragma once
// The live bench's JSON interface over a LiveBench (docs/bench-interface.md).
#include <httplib.h>

#include "tools/gaugehost/live/live_bench.h"

namespace gaugehost {

// `max_streams`: the most pages' streams open at once, each holding one of
// the server's threads.
void add_live_routes(httplib::Server& server, LiveBench& bench, int max_streams);

}  // namespace gaugehost
