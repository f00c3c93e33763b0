#pragma once
// The live bench's JSON interface over a LiveBench (docs/bench-interface.md):
// its table of routes.
#include <vector>

#include "tools/gaugehost/live/live_bench.h"
#include "tools/gaugehost/live/serve_http.h"

namespace gaugehost {

namespace stream_limits {
// Every page's stream is drawn at its scale and compared with what the
// page has at each change, under the bench's lock: few, so that a page
// always finds the bench free. The next one is refused with 503.
constexpr int streams = 16;
// The pixels of all open streams' pictures together (each as drawn, at
// most 4096 a side): one page at the largest size, or a few full-screen
// pages. Past it a stream is refused with 503 (a page opens again half a
// second later), so that many pages at large scales cannot starve the
// open one.
constexpr long long pixels = 4096LL * 4096;
}  // namespace stream_limits

std::vector<Route> live_routes(LiveBench& bench);

}  // namespace gaugehost
