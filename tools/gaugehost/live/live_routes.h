#pragma once
// The live bench's JSON interface over a LiveBench (the README's table).
#include <httplib.h>

#include "tools/gaugehost/live/live_bench.h"

namespace gaugehost {

void add_live_routes(httplib::Server& server, LiveBench& bench);

}  // namespace gaugehost
