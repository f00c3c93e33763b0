// The live bench's requests: the panel's layout, each page's stream of
// pictures and state (picture_stream.h), ticks, sets, presses and releases
// at panel pixels, a held button renewed, a sweep started or stopped, reload
// (of the panel or of one module), Record and Stop, the recording and the
// Reproduce steps to download, a steps file to play (the request's
// body), and Edit mode's Save (its edits the body). `gauge` names the
// gauge whose chain, key events and calls the answer brings; optional.
#include "tools/gaugehost/live/live_routes.h"

#include <memory>
#include <mutex>
#include <thread>

#include "tools/gaugehost/live/picture_stream.h"

namespace gaugehost {
namespace {

// A stream waits this long for a change before it looks again whether its
// page still listens (by the frame it sends when nothing else went).
constexpr auto stream_wait = std::chrono::milliseconds(100);
// A stream takes a view no more often than this (a little over the 60 a
// second of most screens): sets between frames, however many, are drawn
// once in that time rather than once each.
constexpr auto least_view_interval = std::chrono::milliseconds(15);

// The longest name a played steps file may go by in its mistakes.
constexpr size_t max_steps_name = 200;

std::string gauge_param(const HttpRequest& request) {
  const std::string* gauge = request.param("gauge");
  return gauge ? *gauge : "";
}

// The page a press, its renewal or its release comes from (empty: none
// named), which holds the button as its own.
std::string page_param(const HttpRequest& request) {
  const std::string* page = request.param("page");
  return page ? page->substr(0, 64) : "";
}

// What a played file is called in its mistakes ("steps:3: ..."): the name
// the page gives, as long as it is short and on one line.
std::string steps_name(const HttpRequest& request) {
  const std::string* name = request.param("name");
  if (!name) return "steps";
  if (name->empty() || name->size() > max_steps_name || name->find_first_of("\r\n") != std::string::npos)
    throw LiveError(400, "name must be a file name of 1 to " + std::to_string(max_steps_name) + " bytes on one line");
  return *name;
}

// The streams open, and the pixels of their pictures.
struct OpenStreams {
  std::mutex lock;
  int count = 0;
  long long pixels = 0;
};

// One stream's place among them, given back when its answer ends.
struct StreamTicket {
  std::shared_ptr<OpenStreams> open;
  long long pixels;
  ~StreamTicket() {
    std::lock_guard<std::mutex> hold(open->lock);
    --open->count;
    open->pixels -= pixels;
  }
};

// GET /api/stream?scale=S[&gauge=G]: the page's stream, until the page goes
// (a write fails) or the server stops; refused with 503 past the streams'
// limits.
std::function<HttpResponse(const HttpRequest&)> stream_route(LiveBench& bench) {
  auto open = std::make_shared<OpenStreams>();
  return [&bench, open](const HttpRequest& request) {
    double scale = 1;
    std::string gauge;
    try {
      scale = request.has("scale") ? number_param(request, "scale") : 1.0;
      if (!(scale > 0 && scale <= 64)) throw LiveError(400, "scale must be a number above 0, up to 64");
      gauge = gauge_param(request);
    } catch (const LiveError& e) {
      return refusal(e).header("Cache-Control", "no-store");
    }
    const auto [width, height] = bench.picture_size(scale);
    const long long pixels = (long long)width * height;
    std::shared_ptr<StreamTicket> ticket;
    {
      std::lock_guard<std::mutex> hold(open->lock);
      if (open->count >= stream_limits::streams)
        return HttpResponse::text(503, "too many pages open on the bench (at most " +
                                           std::to_string(stream_limits::streams) + ")")
            .header("Cache-Control", "no-store");
      if (open->pixels + pixels > stream_limits::pixels)
        return HttpResponse::text(503, "the open pages' pictures are too large together (at most " +
                                           std::to_string(stream_limits::pixels) + " pixels in all; this one is " +
                                           std::to_string(width) + " x " + std::to_string(height) + ")")
            .header("Cache-Control", "no-store");
      ++open->count;
      open->pixels += pixels;
      ticket.reset(new StreamTicket{open, pixels});
    }
    auto page = std::make_shared<PageStream>();
    HttpResponse r;
    r.header("Content-Type", "application/octet-stream").header("Cache-Control", "no-store");
    r.stream = [&bench, scale, gauge, page, ticket, seen = uint64_t(0),
                viewed = PageStream::Clock::time_point()]() mutable -> std::optional<std::string> {
      std::this_thread::sleep_until(viewed + least_view_interval);
      viewed = PageStream::Clock::now();
      const std::optional<LiveBench::View> view =
          bench.next_view(seen, scale, gauge, page->wants_reproduce(PageStream::Clock::now()), stream_wait);
      if (!view) return std::nullopt;  // the server stops
      seen = view->change;
      const auto now = PageStream::Clock::now();
      return view->changed ? page->next(view->picture, view->state, view->state_key, view->reproduce, view->frame,
                                        view->change, now)
                           : page->quiet(view->frame, view->change, now);
    };
    return r;
  };
}

// What each request does, on the bench.
using Request = const HttpRequest&;
std::string tick(LiveBench& b, Request r) {
  const TickParams t = tick_params(r);
  return b.tick(gauge_param(r), t.set, t.held, t.have);
}
std::string set(LiveBench& b, Request r) {
  const auto [id, value] = set_params(r);
  return b.set_variable(gauge_param(r), id, value);
}
std::string sweep(LiveBench& b, Request r) {
  return b.sweep(gauge_param(r), uint32_t(integer_param(r, "id", 1, 0xFFFFFFFF)), number_param(r, "from"),
                 number_param(r, "to"), number_param(r, "seconds"),
                 r.has("bounce") && integer_param(r, "bounce", 0, 1) == 1);
}
std::string press(LiveBench& b, Request r) {
  return b.press(int(integer_param(r, "x", INT32_MIN, INT32_MAX)), int(integer_param(r, "y", INT32_MIN, INT32_MAX)),
                 click_param(r), page_param(r));
}
std::string reload(LiveBench& b, Request r) {
  const std::optional<int> module =
      r.has("module") ? std::optional<int>(int(integer_param(r, "module", 0, 1000))) : std::nullopt;
  return b.reload(gauge_param(r), module);
}
std::string panel(LiveBench& b, Request) { return b.panel(); }
std::string held(LiveBench& b, Request r) { return b.renew_hold(page_param(r)); }
std::string stop_sweep(LiveBench& b, Request r) { return b.stop_sweep(gauge_param(r)); }
std::string release(LiveBench& b, Request r) { return b.release(gauge_param(r), click_param(r), page_param(r)); }
// end=1: a recording under way is ended (saved) first; else a 409.
bool end_param(Request r) { return r.has("end") && integer_param(r, "end", 0, 1) == 1; }
std::string record(LiveBench& b, Request r) { return b.record(gauge_param(r), end_param(r)); }
std::string stop(LiveBench& b, Request r) { return b.stop(gauge_param(r)); }
std::string play(LiveBench& b, Request r) { return b.play(gauge_param(r), r.body, steps_name(r), end_param(r)); }
std::string recording(LiveBench& b, Request) { return b.recording(); }
std::string reproduce(LiveBench& b, Request r) { return b.reproduce(gauge_param(r)); }
// overwrite=1: a panel file changed on disk, or a new one there already, is replaced; else a 409.
std::string layout(LiveBench& b, Request r) {
  const std::string* base = r.param("base");
  return b.save_layout(r.body, base ? *base : "", r.has("overwrite") && integer_param(r, "overwrite", 0, 1) == 1);
}

}  // namespace

std::vector<Route> live_routes(LiveBench& bench) {
  const auto json = [&bench](std::string (*on)(LiveBench&, Request)) {
    return json_answer([&bench, on](Request r) { return on(bench, r); });
  };
  const auto file = [&bench](const char* name, std::string (*on)(LiveBench&, Request)) {
    return download(name, [&bench, on](Request r) { return on(bench, r); });
  };
  // As docs/bench-interface.md lists them.
  return {
      {"GET", "/api/panel", json(panel)},                                 //
      {"GET", "/api/stream", stream_route(bench)},                        // ?scale=S[&gauge=G]
      {"POST", "/api/tick", json(tick)},                                  // ?gauge=G[&id=ID&value=V][&held=1][&have=V]
      {"POST", "/api/set", json(set)},                                    // ?id=ID&value=V[&gauge=G]
      {"POST", "/api/sweep", json(sweep)},                                // ?id=ID&from=A&to=B&seconds=S[&bounce=1][&gauge=G]
      {"POST", "/api/sweep/stop", json(stop_sweep)},                      // [?gauge=G]
      {"POST", "/api/press", json(press)},                                // ?x=X&y=Y[&click=N]
      {"POST", "/api/release", json(release)},                            // [?gauge=G][&click=N]
      {"POST", "/api/held", json(held)},                                  //
      {"POST", "/api/reload", json(reload)},                              // [?module=M][&gauge=G]
      {"POST", "/api/record", json(record)},                              // [?gauge=G][&end=1]
      {"POST", "/api/stop", json(stop)},                                  // [?gauge=G]
      {"POST", "/api/play", json(play)},                                  // [?gauge=G][&name=NAME][&end=1], the steps as body
      {"GET", "/api/recording", file("recording.steps", recording)},      //
      {"GET", "/api/reproduce", file("reproduce.steps", reproduce)},      // [?gauge=G]
      {"POST", "/api/layout", json(layout)},                              // ?base=V[&overwrite=1], the edits as body
  };
}

}  // namespace gaugehost
