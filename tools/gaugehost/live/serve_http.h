#pragma once
// The live bench's HTTP side (`gaugehost serve` of modules or of
// a panel): request parameters checked and bounded, JSON answers, and a
// refusal as a 4xx status with a one-line reason.
#include <httplib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "tools/gaugehost/live/access.h"
#include "tools/gaugehost/live/live_error.h"

namespace gaugehost {

// A parameter of the address; LiveError 400 if it is missing.
const std::string& param(const httplib::Request& request, const char* name);
// A whole number from min to max; LiveError 400 otherwise.
long long integer_param(const httplib::Request& request, const char* name, long long min, long long max);
// Any number the C library reads, nan and inf too; LiveError 400 otherwise.
double number_param(const httplib::Request& request, const char* name);
// The number that pairs a press with its release; optional.
std::optional<uint64_t> click_param(const httplib::Request& request);
// What a tick carries: a variable to set (id and value, optional), whether
// the page still holds the button down, and the picture version it has.
struct TickParams {
  std::optional<std::pair<uint32_t, double>> set;
  bool held = false;
  uint64_t have = 0;
};
TickParams tick_params(const httplib::Request& request);
// A variable's identifier and value: id=ID&value=V.
std::pair<uint32_t, double> set_params(const httplib::Request& request);

// A handler answering JSON, or the bench's refusal as a status and one line.
template <typename Answer>
httplib::Server::Handler json_answer(Answer answer) {
  return [answer](const httplib::Request& request, httplib::Response& response) {
    try {
      // With the charset named, the library leaves JSON uncompressed: the
      // answers are small apart from the picture, which is a PNG already.
      response.set_content(answer(request), "application/json; charset=utf-8");
    } catch (const LiveError& e) {
      response.status = e.status;
      response.set_content(std::string(e.what()) + "\n", "text/plain; charset=utf-8");
    }
    response.set_header("Cache-Control", "no-store");
  };
}

// The page's files (built into the tool), `index` also at "/" and each page
// also without its ".html"; and one line
// for whatever goes wrong elsewhere (no such page, a body over `max_body`
// bytes, a malformed request, an internal error). Every request first
// passes `access` (check_access), before its body is read.
void add_page_and_errors(httplib::Server& server, const char* index, size_t max_body, const Access& access);

}  // namespace gaugehost
