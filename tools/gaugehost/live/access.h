#pragma once
// Who may use the live bench: the access rule every request passes first
// (serve_http.cpp calls check_access at the start of each).
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace gaugehost {

struct RequestFacts {                           // what the access rule reads of a request
  std::string method, path;                     // "POST", "/api/set"
  std::map<std::string, std::string> query;     // the address's parameters
  std::map<std::string, std::string> headers;   // names lower-cased
  std::string peer;                             // the client's address
};

struct AccessAnswer {                           // allowed, or refused with a status and one line
  bool allowed = true;
  int status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;  // added to the answer (Set-Cookie, Location)
};

// What the rule knows of the server it guards.
struct Access {};

AccessAnswer check_access(const Access& access, const RequestFacts& request);

}  // namespace gaugehost
