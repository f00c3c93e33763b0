// The panel bench's requests: the panel's layout, ticks, sets, presses and
// releases at panel pixels, reload, Record and Stop, the recording to
// download, and a steps file to play (the request's body). `gauge` names
// the gauge whose chain, key events and calls the answer brings; optional.
#include "tools/gaugehost/live/panel_routes.h"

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
    throw BenchError(400, "name must be a file name of 1 to " + std::to_string(max_steps_name) + " bytes on one line");
  return name;
}

}  // namespace

void add_panel_routes(httplib::Server& server, PanelBench& bench) {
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
  server.Post("/api/reload", json_answer([&](const httplib::Request& r) { return bench.reload(gauge_param(r)); }));
  server.Post("/api/record", json_answer([&](const httplib::Request& r) { return bench.record(gauge_param(r)); }));
  server.Post("/api/stop", json_answer([&](const httplib::Request& r) { return bench.stop(gauge_param(r)); }));
  server.Post("/api/play", json_answer([&](const httplib::Request& r) {
    return bench.play(gauge_param(r), r.body, steps_name(r));
  }));
  server.Get("/api/recording", [&](const httplib::Request&, httplib::Response& response) {
    try {
      response.set_content(bench.recording(), "text/plain; charset=utf-8");
      response.set_header("Content-Disposition", "attachment; filename=\"recording.steps\"");
    } catch (const BenchError& e) {
      response.status = e.status;
      response.set_content(std::string(e.what()) + "\n", "text/plain; charset=utf-8");
    }
    response.set_header("Cache-Control", "no-store");
  });
}

}  // namespace gaugehost
