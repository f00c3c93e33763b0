#pragma once
// The live bench's HTTP server: requests and answers as our own types, and
// the server that carries them (GNU libmicrohttpd underneath; only
// http_server.cpp knows it). It bounds every client: the connections in
// all and from one address, a request's headers and body, and the whole
// time a request may take to arrive; a stop ends every connection at once.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/gaugehost/live/access.h"

namespace gaugehost {

namespace http_limits {
// Each connection has a thread of its own while it lasts: a slow client
// holds only its own, and this many bound the threads and their memory.
constexpr unsigned connections = 512;
// A script's many connections from one address fit (200 slow ones and its
// own), while one address, loopback included, can never take them all.
constexpr unsigned connections_per_address = 256;
// Each connection thread's stack: glibc's own default when the stack is
// unlimited, ample for a request's work, and so many threads fit in a
// bounded address space (ulimit -v) where 8 MiB each would not.
constexpr size_t thread_stack = 2 << 20;
// A connection's memory for the request line, its headers and the
// answer's headers: a request whose line and headers do not fit is
// refused (414 or 431) and its memory given back.
constexpr size_t connection_memory = 64 << 10;
// Header lines a request may have (a browser sends about 15).
constexpr size_t headers = 100;
// The largest body: a steps file to play (the interface takes its
// parameters in the address).
constexpr size_t body = 4 << 20;
// From a connection's start (or the end of its last answer) to its request
// complete, body and all: a client that trickles is let go then, however
// often it sends a byte. Ample for a 4 MiB steps file over a network.
constexpr std::chrono::seconds request_time{10};
// How often connections are checked against request_time.
constexpr std::chrono::milliseconds deadline_sweep{100};
// A connection with nothing sent or received this long is closed: an idle
// page's connection, or a page that stopped reading its stream.
constexpr unsigned idle_seconds = 10;
}  // namespace http_limits

// A request as the routes see it: what the access rule reads of it, and
// its body. Parameters of a form-encoded body are in `form`.
struct HttpRequest : RequestFacts {
  std::string body;
  std::map<std::string, std::string> form;

  // A parameter of the address, or of a form-encoded body; null if absent.
  const std::string* param(const std::string& name) const;
  bool has(const std::string& name) const { return param(name) != nullptr; }
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type among them
  std::string body;
  // A streaming answer (chunked) instead of `body`: each call gives what
  // to send next, "" for nothing yet, or nothing once it is over. Called
  // until then or until the client goes; let go of when the answer ends.
  std::function<std::optional<std::string>()> stream;

  // A one-line text answer: the reason of a refusal.
  static HttpResponse text(int status, const std::string& line);
  HttpResponse& header(std::string name, std::string value);
};

// The target of a request line split into its path and the parameters of
// its address, %XX decoded (and '+' as a space in parameters); the first of
// a repeated parameter counts.
void parse_target(const std::string& target, std::string& path, std::map<std::string, std::string>& query);
// The fields of a form-encoded body, read as the address's parameters.
std::map<std::string, std::string> parse_form(const std::string& body);

class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  // Asked as soon as a request's line and headers are in: a refusal is
  // answered then, and the request's body is never read.
  using Admit = std::function<std::optional<HttpResponse>(const HttpRequest&)>;

  HttpServer(Admit admit, Handler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds ADDRESS (a name or a numeric address) and PORT (0: any free
  // one); returns the port. Throws std::runtime_error "cannot listen on
  // ADDRESS port PORT: reason".
  int listen(const std::string& address, int port);
  // Starts serving, and returns once the server has answered a request of
  // its own. Throws std::runtime_error with one line if it cannot start
  // (threads, memory) or does not answer.
  void start();
  // Ends every connection and stops; returns once all are gone.
  void stop();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace gaugehost
