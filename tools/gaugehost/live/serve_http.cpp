/*
 * Checks the text of request parameters, turns it into numbers, and finds the route that answers a
 * request. The readers build on param: a missing name, or text that is no number in range, ends as
 * LiveError 400, which json_answer and download turn into a refusal. Router works in two steps:
 * admit applies the access rule, and answer looks up the route without asking about access again,
 * so admit has to come first.
 */
#include "tools/gaugehost/live/serve_http.h"

#include <cctype>
#include <cstring>
#include <string_view>

#include "host/base/printable.h"
#include "tools/gaugehost/common/cli.h"
#include "tools/gaugehost/live/page_files.h"

namespace gaugehost {

const std::string& param(const HttpRequest& request, const char* name) {
  const std::string* value = request.param(name);
  if (!value) throw LiveError(400, std::string("missing parameter '") + name + "'");
  return *value;
}

long long integer_param(const HttpRequest& request, const char* name, long long min, long long max) {
  const std::string& text = param(request, name);
  // Digits only: the C library would also skip leading spaces and stop at
  // a NUL (%00), taking "1%00" as 1.
  const size_t digits = text.starts_with('-') || text.starts_with('+') ? 1 : 0;
  // The size test refuses an empty text and a lone sign, in which the search for a non-digit would
  // find nothing wrong.
  const bool decimal = text.size() > digits && text.find_first_not_of("0123456789", digits) == std::string::npos;
  try {
    // Thrown inside the try, so the catch below makes it a 400 like an error from parse_integer.
    if (!decimal) throw UsageError(std::string(name) + " must be a whole number from " + std::to_string(min) + " to " +
                                   std::to_string(max) + ", not '" + host::printable(text, 40) + "'");
    return parse_integer(text, min, max, name);
  } catch (const UsageError& e) {
    throw LiveError(400, e.what());
  }
}

double number_param(const HttpRequest& request, const char* name) {
  const std::string& text = param(request, name);
  const size_t sign = text.starts_with('-') || text.starts_with('+') ? 1 : 0;
  // The sign is skipped first, so -0x10 is found as well as 0x10; the flag also picks the longer
  // reason below.
  const bool hex = text.size() > sign + 1 && text[sign] == '0' && (text[sign + 1] == 'x' || text[sign + 1] == 'X');
  double value = 0;
  // Whole text as the step language reads a number: nothing after it (a
  // NUL included), nothing before it (the C library skips spaces).
  const bool number = !text.empty() && !std::isspace(static_cast<unsigned char>(text[0])) &&
                      text.find('\0') == std::string::npos && !hex && parse_number(text, value);
  if (!number)
    throw LiveError(400, std::string(name) + " must be a decimal number (nan and inf too), not '" +
                             host::printable(text, 40) + "'" +
                             (hex ? " (0x... is a variable's stored bytes, for a steps file's set)" : ""));
  return value;
}

std::optional<uint64_t> click_param(const HttpRequest& request) {
  if (!request.has("click")) return std::nullopt;
  return uint64_t(integer_param(request, "click", 1, INT64_MAX));
}

std::pair<uint32_t, double> set_params(const HttpRequest& request) {
  // The upper bound is the largest uint32_t, so the cast loses nothing.
  return {uint32_t(integer_param(request, "id", 1, 0xFFFFFFFF)), number_param(request, "value")};
}

TickParams tick_params(const HttpRequest& request) {
  TickParams t;
  // An id makes value required: id=5 alone is a 400, while a value without an id is not looked at.
  if (request.has("id")) t.set = set_params(request);
  t.held = request.has("held") && integer_param(request, "held", 0, 1) == 1;
  if (request.has("have")) t.have = uint64_t(integer_param(request, "have", 0, INT64_MAX));
  return t;
}

HttpResponse refusal(const LiveError& e) { return HttpResponse::text(e.status, e.what()); }

std::vector<Route> page_routes(const char* index) {
  std::vector<Route> routes;
  for (const PageFile& file : page_files()) {
    // The closure holds a reference to the table's entry, not a copy, so the entries must outlive
    // the routes.
    auto serve_file = [&file](const HttpRequest&) {
      HttpResponse r;
      r.body.assign(reinterpret_cast<const char*>(file.data), file.size);
      return r.header("Content-Type", file.type);
    };
    routes.push_back({"GET", file.path, serve_file});
    if (std::strcmp(file.path, index) == 0) routes.push_back({"GET", "/", serve_file});
    // A page also by its name alone: /display for /display.html.
    const std::string_view path = file.path;
    // Five is the length of ".html": /display.html, 13 characters, leaves the 8 of /display.
    if (path.ends_with(".html")) routes.push_back({"GET", std::string(path.substr(0, path.size() - 5)), serve_file});
  }
  return routes;
}

// The access rule is held by reference, so the caller's Access must outlive the router; the routes
// are its own.
Router::Router(const Access& access, std::vector<Route> routes) : access_(access), routes_(std::move(routes)) {}

std::optional<HttpResponse> Router::admit(const HttpRequest& request) const {
  // The access rule: every request, before anything else (access.h).
  const AccessAnswer access = check_access(access_, request);
  // No value means admitted, not an empty answer.
  if (access.allowed) return std::nullopt;
  HttpResponse r = HttpResponse::text(access.status, access.reason);
  for (const auto& [name, value] : access.headers) r.header(name, value);
  return r;
}

HttpResponse Router::answer(const HttpRequest& request) const {
  std::string allowed;  // the methods the path takes
  const Route* route = nullptr;
  // Runs through all routes even after a match, since Allow needs each method of the path: GET and
  // POST routes give "GET, HEAD, POST". Of two routes that both match, the later one answers.
  for (const Route& candidate : routes_) {
    if (candidate.path != request.path) continue;
    const std::string method = candidate.method;
    allowed += (allowed.empty() ? "" : ", ") + method + (method == "GET" ? ", HEAD" : "");
    if (request.method == method || (request.method == "HEAD" && method == "GET")) route = &candidate;
  }
  const std::string shown = request.method + " " + host::printable(request.path, 200);
  HttpResponse r;
  // The order matters: an unknown path is a 404 even for OPTIONS, and a route that takes the
  // method goes before the built-in OPTIONS answer.
  if (allowed.empty())
    r = HttpResponse::text(404, "no such page: " + shown);
  else if (route)
    r = route->answer(request);
  else if (request.method == "OPTIONS")
    r.status = 204;
  else
    r = HttpResponse::text(405, "not allowed: " + shown + " (" + allowed + " only)");
  if (!route && !allowed.empty()) r.header("Allow", allowed + ", OPTIONS");
  return r;
}

}  // namespace gaugehost
