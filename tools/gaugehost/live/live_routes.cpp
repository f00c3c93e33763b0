// The live bench's requests: the panel's layout, ticks, sets, presses and
// releases at panel pixels, reload (of the panel or of one module), Record
// and Stop, the recording and the Reproduce steps to download, and a steps
// file to play (the request's body). `gauge` names
// the gauge whose chain, key events and calls the answer brings; optional.
#include "tools/gaugehost/live/live_routes.h"

#include "tools/gaugehost/live/serve_http.h"

namespace gaugehost {
namespace {

// The longest name a played steps file may go by in its mistakes.
constexpr size_t max_steps_name = 200;

std::string gauge_param(const httplib::Request& request) {
  return request.has_param("gauge") ? request.get_param_value("gauge") : "";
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

}  // namespace

void add_live_routes(httplib::Server& server, LiveBench& bench) {
  server.Get("/api/panel", json_answer([&](const httplib::Request&) { return bench.panel(); }));
  server.Post("/api/tick", json_answer([&](const httplib::Request& r) {
    const TickParams t = tick_params(r);
    return bench.tick(gauge_param(r), t.set, t.held, t.have);
  }));
  server.Post("/api/set", json_answer([&](const httplib::Request& r) {
    const auto [id, value] = set_params(r);
    return bench.set_variable(gauge_param(r), id, value);
  }));
  server.Post("/api/press", json_answer([&](const httplib::Request& r) {
    return bench.press(int(integer_param(r, "x", INT32_MIN, INT32_MAX)), int(integer_param(r, "y", INT32_MIN, INT32_MAX)),
                       click_param(r));
  }));
  server.Post("/api/release", json_answer([&](const httplib::Request& r) {
    return bench.release(gauge_param(r), click_param(r));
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
