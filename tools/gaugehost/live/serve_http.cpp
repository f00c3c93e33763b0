#include "tools/gaugehost/live/serve_http.h"

#include <cstring>
#include <string_view>

#include "tools/gaugehost/common/cli.h"
#include "tools/gaugehost/live/page_files.h"

namespace gaugehost {

const std::string& param(const httplib::Request& request, const char* name) {
  const auto at = request.params.find(name);
  if (at == request.params.end()) throw LiveError(400, std::string("missing parameter '") + name + "'");
  return at->second;
}

long long integer_param(const httplib::Request& request, const char* name, long long min, long long max) {
  try {
    return parse_integer(param(request, name), min, max, name);
  } catch (const UsageError& e) {
    throw LiveError(400, e.what());
  }
}

double number_param(const httplib::Request& request, const char* name) {
  double value = 0;
  if (!parse_number(param(request, name), value))
    throw LiveError(400, std::string(name) + " must be a number (nan and inf too), not '" + param(request, name) + "'");
  return value;
}

std::optional<uint64_t> click_param(const httplib::Request& request) {
  if (!request.has_param("click")) return std::nullopt;
  return uint64_t(integer_param(request, "click", 1, INT64_MAX));
}

std::pair<uint32_t, double> set_params(const httplib::Request& request) {
  return {uint32_t(integer_param(request, "id", 1, 0xFFFFFFFF)), number_param(request, "value")};
}

TickParams tick_params(const httplib::Request& request) {
  TickParams t;
  if (request.has_param("id")) t.set = set_params(request);
  t.held = request.has_param("held") && integer_param(request, "held", 0, 1) == 1;
  if (request.has_param("have")) t.have = uint64_t(integer_param(request, "have", 0, INT64_MAX));
  return t;
}

namespace {
// A refused request whose body the library has still to read: the body is
// read (and dropped) on the way to no route, and the error handler then
// answers the refusal. Answered at once, its body would be read as the
// connection's next request, which a page elsewhere could write. One
// request at a time per thread, from its start to its answer.
thread_local std::optional<AccessAnswer> refusal;
const char* const refused_path = "\x01refused";
}  // namespace

void add_page_and_errors(httplib::Server& server, const char* index, size_t max_body, const Access& access) {
  // Every request passes the access rule first. A request that says
  // nothing of a body has none: the library would wait for one (a POST
  // without a length reads until the client closes), so a script's bare
  // POST would hang until the read timed out.
  server.set_pre_routing_handler([&access](const httplib::Request& request, httplib::Response& response) {
    // The request is the library's own, handed on to the routes after
    // this; only its headers (and a refused one's path) change.
    auto& mine = const_cast<httplib::Request&>(request);
    if (!request.has_header("Content-Length") && !request.has_header("Transfer-Encoding"))
      mine.headers.emplace("Content-Length", "0");
    RequestFacts facts{request.method, request.path, {}, {}, request.remote_addr};
    for (const auto& [name, value] : request.params) facts.query.emplace(name, value);
    for (const auto& [name, value] : request.headers) add_header(facts, name, value);
    refusal.reset();
    AccessAnswer answer = check_access(access, facts);
    if (answer.allowed) return httplib::Server::HandlerResponse::Unhandled;
    if (request.method != "GET" && request.method != "HEAD" &&
        (request.get_header_value("Content-Length") != "0" || request.has_header("Transfer-Encoding"))) {
      refusal = std::move(answer);
      mine.path = refused_path;
      return httplib::Server::HandlerResponse::Unhandled;
    }
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers) response.set_header(name, value);
    response.set_content(answer.reason + "\n", "text/plain; charset=utf-8");
    return httplib::Server::HandlerResponse::Handled;
  });
  for (const PageFile& file : page_files()) {
    auto serve_file = [&file](const httplib::Request&, httplib::Response& response) {
      response.set_content(reinterpret_cast<const char*>(file.data), file.size, file.type);
    };
    server.Get(file.path, serve_file);
    if (std::strcmp(file.path, index) == 0) server.Get("/", serve_file);
    // A page also by its name alone: /display for /display.html.
    const std::string_view path = file.path;
    if (path.ends_with(".html")) server.Get(std::string(path.substr(0, path.size() - 5)), serve_file);
  }
  server.set_error_handler([max_body](const httplib::Request& request, httplib::Response& response) {
    if (refusal) {
      response.status = refusal->status;
      for (const auto& [name, value] : refusal->headers) response.set_header(name, value);
      response.set_content(refusal->reason + "\n", "text/plain; charset=utf-8");
      refusal.reset();
      return;
    }
    if (!response.body.empty()) return;
    const std::string reason = response.status == 404   ? "no such page: " + request.method + " " + request.path
                               : response.status == 413 ? "request body too large (at most " +
                                                              std::to_string(max_body) + " bytes)"
                                                        : "bad request";
    response.set_content(reason + "\n", "text/plain; charset=utf-8");
  });
  server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
    std::string reason = "internal error";
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      reason += std::string(": ") + e.what();
    } catch (...) {
    }
    response.status = 500;
    response.set_content(reason + "\n", "text/plain; charset=utf-8");
  });
}

}  // namespace gaugehost
