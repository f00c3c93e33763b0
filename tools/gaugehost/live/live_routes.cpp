// The live bench's requests: the panel's layout, each page's stream of
// pictures and state (picture_stream.h), ticks, sets, presses and releases
// at panel pixels, a held button renewed, a sweep started or stopped, reload (of the panel or of one module), Record
// and Stop, the recording and the Reproduce steps to download, and a steps
// file to play (the request's body). `gauge` names
// the gauge whose chain, key events and calls the answer brings; optional.
#include "tools/gaugehost/live/live_routes.h"

#include <atomic>
#include <memory>
#include <thread>

#include "tools/gaugehost/live/picture_stream.h"
#include "tools/gaugehost/live/serve_http.h"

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

std::string gauge_param(const httplib::Request& request) {
  return request.has_param("gauge") ? request.get_param_value("gauge") : "";
}

// The page a press, its renewal or its release comes from (empty: none
// named), which holds the button as its own.
std::string page_param(const httplib::Request& request) {
  return request.has_param("page") ? request.get_param_value("page").substr(0, 64) : "";
}

// What a played file is called in its mistakes ("steps:3: ..."): the name
// the page gives, as long as it is short and on one line.
std::string steps_name(const httplib::Request& request) {
  if (!request.has_param("name")) return "steps";
  const std::string name = request.get_param_value("name");
  if (name.empty() || name.size() > max_steps_name || name.find_first_of("\r\n") != std::string::npos)
    throw LiveError(400, "name must be a file name of 1 to " + std::to_string(max_steps_name) + " bytes on one line");
  return name;
}

// A download: the text, or the bench's refusal as a status and one line.
template <typename Text>
httplib::Server::Handler download(const char* file, Text text) {
  return [file, text](const httplib::Request& request, httplib::Response& response) {
    try {
      response.set_content(text(request), "text/plain; charset=utf-8");
      response.set_header("Content-Disposition", std::string("attachment; filename=\"") + file + "\"");
    } catch (const LiveError& e) {
      response.status = e.status;
      response.set_content(std::string(e.what()) + "\n", "text/plain; charset=utf-8");
    }
    response.set_header("Cache-Control", "no-store");
  };
}

// GET /api/stream?scale=S[&gauge=G]: the page's stream, until the page goes
// (a write fails) or the server stops. Each holds one of the server's
// threads while it lasts: at most `max_streams` at once, so that requests
// always find a thread; one more is refused with 503.
httplib::Server::Handler stream_route(LiveBench& bench, int max_streams) {
  auto open = std::make_shared<std::atomic<int>>(0);
  return [&bench, max_streams, open](const httplib::Request& request, httplib::Response& response) {
    response.set_header("Cache-Control", "no-store");
    double scale = 1;
    std::string gauge;
    try {
      scale = request.has_param("scale") ? number_param(request, "scale") : 1.0;
      if (!(scale > 0 && scale <= 64)) throw LiveError(400, "scale must be a number above 0, up to 64");
      gauge = gauge_param(request);
    } catch (const LiveError& e) {
      response.status = e.status;
      response.set_content(std::string(e.what()) + "\n", "text/plain; charset=utf-8");
      return;
    }
    if (++*open > max_streams) {
      --*open;
      response.status = 503;
      response.set_content("too many pages open on the bench (at most " + std::to_string(max_streams) + ")\n",
                           "text/plain; charset=utf-8");
      return;
    }
    auto page = std::make_shared<PageStream>();
    auto seen = std::make_shared<uint64_t>(0);
    auto viewed = std::make_shared<PageStream::Clock::time_point>();
    response.set_chunked_content_provider(
        "application/octet-stream",
        [&bench, scale, gauge, page, seen, viewed](size_t, httplib::DataSink& sink) {
          std::this_thread::sleep_until(*viewed + least_view_interval);
          *viewed = PageStream::Clock::now();
          const std::optional<LiveBench::View> view =
              bench.next_view(*seen, scale, gauge, page->wants_reproduce(PageStream::Clock::now()), stream_wait);
          if (!view) {
            sink.done();  // the server stops
            return true;
          }
          *seen = view->change;
          const auto now = PageStream::Clock::now();
          const std::string out = view->changed ? page->next(view->picture, view->state, view->state_key,
                                                             view->reproduce, view->frame, view->change, now)
                                                : page->quiet(view->frame, view->change, now);
          return out.empty() || sink.write(out.data(), out.size());
        },
        [open](bool) { --*open; });
  };
}

}  // namespace

void add_live_routes(httplib::Server& server, LiveBench& bench, int max_streams) {
  server.Get("/api/panel", json_answer([&](const httplib::Request&) { return bench.panel(); }));
  server.Get("/api/stream", stream_route(bench, max_streams));
  server.Post("/api/held", json_answer([&](const httplib::Request& r) { return bench.renew_hold(page_param(r)); }));
  server.Post("/api/tick", json_answer([&](const httplib::Request& r) {
    const TickParams t = tick_params(r);
    return bench.tick(gauge_param(r), t.set, t.held, t.have);
  }));
  server.Post("/api/set", json_answer([&](const httplib::Request& r) {
    const auto [id, value] = set_params(r);
    return bench.set_variable(gauge_param(r), id, value);
  }));
  server.Post("/api/sweep", json_answer([&](const httplib::Request& r) {
    return bench.sweep(gauge_param(r), uint32_t(integer_param(r, "id", 1, 0xFFFFFFFF)), number_param(r, "from"),
                       number_param(r, "to"), number_param(r, "seconds"),
                       r.has_param("bounce") && integer_param(r, "bounce", 0, 1) == 1);
  }));
  server.Post("/api/sweep/stop", json_answer([&](const httplib::Request& r) { return bench.stop_sweep(gauge_param(r)); }));
  server.Post("/api/press", json_answer([&](const httplib::Request& r) {
    return bench.press(int(integer_param(r, "x", INT32_MIN, INT32_MAX)), int(integer_param(r, "y", INT32_MIN, INT32_MAX)),
                       click_param(r), page_param(r));
  }));
  server.Post("/api/release", json_answer([&](const httplib::Request& r) {
    return bench.release(gauge_param(r), click_param(r), page_param(r));
  }));
  server.Post("/api/reload", json_answer([&](const httplib::Request& r) {
    const std::optional<int> module =
        r.has_param("module") ? std::optional<int>(int(integer_param(r, "module", 0, 1000))) : std::nullopt;
    return bench.reload(gauge_param(r), module);
  }));
  server.Post("/api/record", json_answer([&](const httplib::Request& r) { return bench.record(gauge_param(r)); }));
  server.Post("/api/stop", json_answer([&](const httplib::Request& r) { return bench.stop(gauge_param(r)); }));
  server.Post("/api/play", json_answer([&](const httplib::Request& r) {
    return bench.play(gauge_param(r), r.body, steps_name(r));
  }));
  server.Get("/api/recording", download("recording.steps", [&](const httplib::Request&) { return bench.recording(); }));
  server.Get("/api/reproduce", download("reproduce.steps", [&](const httplib::Request& r) {
    return bench.reproduce(gauge_param(r));
  }));
}

}  // namespace gaugehost
