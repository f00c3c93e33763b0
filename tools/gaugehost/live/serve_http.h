#pragma once
// The live bench's side of HTTP (`gaugehost serve` of modules or of a
// panel): request parameters checked and bounded, JSON answers and
// downloads, a refusal as a 4xx status with a one-line reason, and the
// router every request goes through: the access rule, then its route.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/gaugehost/live/access.h"
#include "tools/gaugehost/live/http_server.h"
#include "tools/gaugehost/live/live_error.h"

namespace gaugehost {

// A parameter; LiveError 400 if it is missing.
const std::string& param(const HttpRequest& request, const char* name);
// A whole number from min to max, in decimal digits (a sign allowed);
// LiveError 400 otherwise.
long long integer_param(const HttpRequest& request, const char* name, long long min, long long max);
// A decimal number as the step language reads one, nan and inf too;
// LiveError 400 otherwise. Hex is refused: 0x... in a steps file's set is
// a variable's 8 stored bytes, which no number here could mean.
double number_param(const HttpRequest& request, const char* name);
// The number that pairs a press with its release; optional.
std::optional<uint64_t> click_param(const HttpRequest& request);
// What a tick carries: a variable to set (id and value, optional), whether
// the page still holds the button down, and the picture version it has.
struct TickParams {
  std::optional<std::pair<uint32_t, double>> set;
  bool held = false;
  uint64_t have = 0;
};
TickParams tick_params(const HttpRequest& request);
// A variable's identifier and value: id=ID&value=V.
std::pair<uint32_t, double> set_params(const HttpRequest& request);

// A bench's LiveError as its answer: the status and its line.
HttpResponse refusal(const LiveError& e);

// An answer of JSON text, or the bench's refusal; never cached.
template <typename Text>
std::function<HttpResponse(const HttpRequest&)> json_answer(Text text) {
  return [text](const HttpRequest& request) {
    HttpResponse r;
    try {
      r.body = text(request);
      r.header("Content-Type", "application/json; charset=utf-8");
    } catch (const LiveError& e) {
      r = refusal(e);
    }
    return r.header("Cache-Control", "no-store");
  };
}

// A download of text as `file`, or the bench's refusal; never cached.
template <typename Text>
std::function<HttpResponse(const HttpRequest&)> download(const char* file, Text text) {
  return [file, text](const HttpRequest& request) {
    HttpResponse r;
    try {
      r.body = text(request);
      r.header("Content-Type", "text/plain; charset=utf-8");
      r.header("Content-Disposition", std::string("attachment; filename=\"") + file + "\"");
    } catch (const LiveError& e) {
      r = refusal(e);
    }
    return r.header("Cache-Control", "no-store");
  };
}

// One request the bench answers: its method ("GET" takes HEAD too, or
// "POST") and path.
struct Route {
  const char* method;
  std::string path;
  std::function<HttpResponse(const HttpRequest&)> answer;
};

// The page's files (built into the tool), `index` also at "/" and each
// page also without its ".html".
std::vector<Route> page_routes(const char* index);

// Every request: the access rule first, then its route. A path no route
// has is a 404 ("no such page"); a method its routes do not take a 405
// naming those they do; OPTIONS is answered 204 with them (Allow), and no
// cross-origin headers.
class Router {
 public:
  Router(const Access& access, std::vector<Route> routes);
  // The access rule's refusal of a request whose headers are in, or none.
  std::optional<HttpResponse> admit(const HttpRequest& request) const;
  // The answer of an admitted request.
  HttpResponse answer(const HttpRequest& request) const;

 private:
  const Access& access_;
  std::vector<Route> routes_;
};

}  // namespace gaugehost
