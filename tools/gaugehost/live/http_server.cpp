/*
 * Runs an HTTP server on libmicrohttpd with one thread per connection, turning the library's
 * callbacks into one HttpRequest and one HttpResponse. Data goes from on_target, which keeps the
 * raw target, to on_request, which parses it, asks the admit function, gathers the body and calls
 * the handler; queue then hands the answer to the library, and on_completed readies the connection
 * for its next request. A sweeper thread cuts connections whose request is late, sharing the
 * connection set and its timing with the callbacks under one mutex. Call listen before start.
 */
#include "tools/gaugehost/live/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace gaugehost {

// The query wins over a form field of the same name. The pointer leads into this request and lasts
// no longer than it; null means absent, while a name given without a value yields an empty string.
const std::string* HttpRequest::param(const std::string& name) const {
  if (const auto at = query.find(name); at != query.end()) return &at->second;
  if (const auto at = form.find(name); at != form.end()) return &at->second;
  return nullptr;
}

HttpResponse HttpResponse::text(int status, const std::string& line) {
  HttpResponse r;
  r.status = status;
  r.body = line + "\n";
  r.header("Content-Type", "text/plain; charset=utf-8");
  return r;
}

HttpResponse& HttpResponse::header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX as its byte (a malformed one kept as it stands); '+' as a space
// where `plus` says so.
std::string decode(std::string_view text, bool plus) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must be there, so "%2" at the end stays as it is. A decoded byte is not looked
    // at again: "%2B" gives '+' even where `plus` is set, and "%2541" gives "%41".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_digit(text[i + 1]), low = hex_digit(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(char(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(plus && text[i] == '+' ? ' ' : text[i]);
  }
  return out;
}

// Splits first and decodes after, so an encoded '&' or '=' stays inside its name or value.
// "a=1&&b&a=2" gives a = "1" and b = "".
void parse_pairs(std::string_view text, std::map<std::string, std::string>& into) {
  while (!text.empty()) {
    const size_t amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty()) continue;
    const size_t equals = pair.find('=');
    const std::string key = decode(pair.substr(0, equals), true);
    // emplace keeps the first value of a repeated name.
    into.emplace(key, equals == std::string_view::npos ? "" : decode(pair.substr(equals + 1), true));
  }
}

}  // namespace

// The split at the first '?' comes before decoding: "/a%3Fb?x=1" has the path "/a?b" and x = "1".
// A '+' in the path stays a plus.
void parse_target(const std::string& target, std::string& path, std::map<std::string, std::string>& query) {
  const size_t mark = target.find('?');
  path = decode(std::string_view(target).substr(0, mark), false);
  query.clear();
  if (mark != std::string::npos) parse_pairs(std::string_view(target).substr(mark + 1), query);
}

std::map<std::string, std::string> parse_form(const std::string& body) {
  std::map<std::string, std::string> fields;
  parse_pairs(body, fields);
  return fields;
}

using Clock = std::chrono::steady_clock;

namespace {

// One TCP connection: its socket, since when it waits for a request to
// arrive whole, and the request it is receiving (one at a time: requests
// sent ahead wait in the library's buffer and are taken in order).
struct Connection {
  // The library's socket: shut down here at most, never closed.
  int fd = -1;
  std::string peer;
  // The sweeper reads since and waiting from its own thread, so once the connection is in the set
  // they change only under State::lock. The target and the request belong to the connection's
  // thread and need no lock.
  Clock::time_point since = Clock::now();
  bool waiting = true;  // for a request to arrive whole
  bool cut = false;     // shut down for taking too long
  std::string target;   // the request line's target, as sent
  HttpRequest request;
  bool too_large = false;
  size_t received = 0;
};

}  // namespace

struct HttpServer::State {
  // Both functions run on the connections' threads, several at a time and without the lock, so
  // whatever they share needs guarding of its own.
  Admit admit;
  Handler handler;
  // Ours to close only between listen() and a successful start; -1 otherwise.
  int listen_fd = -1;
  std::string address;
  int port = 0;
  MHD_Daemon* daemon = nullptr;

  std::mutex lock;  // guards what follows
  std::set<Connection*> connections;
  std::string last_log;  // the library's last message: why it would not start
  bool stopping = false;
  std::condition_variable wake;
  std::thread sweeper;

  // Shuts down the sockets of connections whose request is late.
  void sweep() {
    std::unique_lock<std::mutex> hold(lock);
    // The wait gives up the lock while it sleeps and returns false when the interval ends without
    // a stop. A late connection is therefore cut up to about one interval after its request_time
    // has passed.
    while (!wake.wait_for(hold, http_limits::deadline_sweep, [&] { return stopping; })) {
      const Clock::time_point now = Clock::now();
      // The lock is held for the whole pass, so on_connection cannot delete a connection that is
      // being looked at.
      for (Connection* c : connections)
        if (c->waiting && !c->cut && now - c->since > http_limits::request_time) {
          // The connection's thread sees its socket end and closes it; the
          // socket stays open until then (CLOSED comes first).
          shutdown(c->fd, SHUT_RDWR);
          c->cut = true;
        }
    }
  }
};

namespace {

using State = HttpServer::State;

Connection* connection_of(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info ? static_cast<Connection*>(info->socket_context) : nullptr;
}

std::string address_text(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address && address->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  else if (address && address->sa_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
  return text;
}

// Makes the Connection when a client connects and deletes it when the socket is done; the requests
// in between borrow it through connection_of.
void on_connection(void* cls, MHD_Connection* connection, void** socket_context, MHD_ConnectionNotificationCode code) {
  State& s = *static_cast<State*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    auto* c = new Connection;
    if (const MHD_ConnectionInfo* fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD))
      c->fd = fd->connect_fd;
    if (const MHD_ConnectionInfo* a = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
      c->peer = address_text(a->client_addr);
    // Answers go out at once, not after the client's delayed ack.
    const int yes = 1;
    setsockopt(c->fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    std::lock_guard<std::mutex> hold(s.lock);
    s.connections.insert(c);
    *socket_context = c;
  } else if (auto* c = static_cast<Connection*>(*socket_context)) {
    // Taken out of the set under the lock before it is deleted, or the sweeper could follow a
    // dangling pointer.
    std::lock_guard<std::mutex> hold(s.lock);
    s.connections.erase(c);
    delete c;
    *socket_context = nullptr;
  }
}

// The target as sent, kept for the request: the library's own parsing of
// it would decode the path and the parameters by rules of its own.
void* on_target(void*, const char* target, MHD_Connection* connection) {
  if (Connection* c = connection_of(connection)) c->target = target;
  // The library hands this value to on_request as the initial request context; null is how
  // on_request knows the first call of a request.
  return nullptr;
}

// The answer ended (sent, or the client went): the next request on the
// connection has request_time from now.
void on_completed(void* cls, MHD_Connection* connection, void**, MHD_RequestTerminationCode) {
  State& s = *static_cast<State*>(cls);
  if (Connection* c = connection_of(connection)) {
    std::lock_guard<std::mutex> hold(s.lock);
    c->since = Clock::now();
    c->waiting = true;
    // Drops the old body now, so an idle kept-alive connection does not hold on to it.
    c->request = HttpRequest();
  }
}

void on_log(void* cls, const char* format, va_list arguments) {
  State& s = *static_cast<State*>(cls);
  char line[512];
  // A longer message is cut to 511 characters and still ends in a zero.
  vsnprintf(line, sizeof line, format, arguments);
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '.')) text.pop_back();
  std::lock_guard<std::mutex> hold(s.lock);
  s.last_log = text;
}

void free_string(void* text) { delete static_cast<std::string*>(text); }

// A streaming answer as the library reads it: the writer's pieces, copied
// out as far as the library has room.
struct Streaming {
  std::function<std::optional<std::string>()> next;
  std::string piece;
  size_t sent = 0;
};

// Copies one piece over as many calls as it needs: with room for 64 bytes, a piece of 100 goes out
// as 64 and then 36, and only then is the writer asked again. The writer may block, as it holds up
// only its own connection's thread.
ssize_t read_stream(void* cls, uint64_t, char* out, size_t room) {
  auto& s = *static_cast<Streaming*>(cls);
  // A loop, so that empty pieces are passed over: returning 0 would tell the library that nothing
  // is ready yet.
  while (s.sent == s.piece.size()) {
    std::optional<std::string> piece = s.next();
    if (!piece) return MHD_CONTENT_READER_END_OF_STREAM;
    s.piece = std::move(*piece);
    s.sent = 0;
  }
  const size_t n = std::min(room, s.piece.size() - s.sent);
  std::memcpy(out, s.piece.data() + s.sent, n);
  s.sent += n;
  return ssize_t(n);
}

void free_stream(void* cls) { delete static_cast<Streaming*>(cls); }

// Takes the answer over and gives its body or stream to the library, which frees it through the
// callback once the response is no longer used. Until a response exists nobody else owns the
// allocation, hence the deletes on failure.
MHD_Result queue(MHD_Connection* connection, HttpResponse answer) {
  MHD_Response* response = nullptr;
  if (answer.stream) {
    auto* s = new Streaming{std::move(answer.stream), {}, 0};
    response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 64 << 10, read_stream, s, free_stream);
    if (!response) delete s;
  } else {
    // The library reads the string's bytes in place without a copy, so the string must stay at one
    // address until free_string.
    auto* body = new std::string(std::move(answer.body));
    response = MHD_create_response_from_buffer_with_free_callback_cls(body->size(), body->data(), free_string, body);
    if (!response) delete body;
  }
  if (!response) return MHD_NO;  // out of memory: the connection is closed
  for (const auto& [name, value] : answer.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
  const MHD_Result queued = MHD_queue_response(connection, unsigned(answer.status), response);
  // Gives up only our own reference; a queued response lives on until it is sent. If queueing
  // failed, this frees the body too.
  MHD_destroy_response(response);
  return queued;
}

MHD_Result add_header(void* cls, MHD_ValueKind, const char* key, size_t key_size, const char* value,
                      size_t value_size) {
  auto& request = *static_cast<HttpRequest*>(cls);
  std::string name(key, key_size);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  // Names are lower-cased so that lookups such as "content-length" match however the client wrote
  // them.
  auto [at, added] = request.headers.emplace(std::move(name), std::string(value, value_size));
  if (!added) at->second.append(", ").append(value, value_size);  // a repeated header, as one
  return MHD_YES;
}

// The library calls this several times for one request: first with the headers alone, then once
// for each part of the body, and last with an upload size of 0. Queueing an answer in the first
// call refuses the request without waiting for its body; returning MHD_YES asks for more.
MHD_Result on_request(void* cls, MHD_Connection* connection, const char*, const char* method, const char*,
                      const char* upload, size_t* upload_size, void** request_context) {
  State& s = *static_cast<State*>(cls);
  Connection* c = connection_of(connection);
  if (!c) return MHD_NO;
  HttpRequest& request = c->request;
  if (!*request_context) {
    // The request line and headers are in: the request starts.
    *request_context = c;
    // The Connection outlives its requests, so everything left from the one before is reset here.
    request = HttpRequest();
    c->too_large = false;
    c->received = 0;
    request.method = method;
    request.peer = c->peer;
    parse_target(c->target, request.path, request.query);
    // Without a callback this only counts the lines, before any is copied.
    const int lines = MHD_get_connection_values_n(connection, MHD_HEADER_KIND, nullptr, nullptr);
    if (lines > int(http_limits::headers))
      return queue(connection, HttpResponse::text(431, "too many header lines (at most " +
                                                           std::to_string(http_limits::headers) + ")"));
    MHD_get_connection_values_n(connection, MHD_HEADER_KIND, add_header, &request);
    // The admit function sees the method, path, query, headers and peer; the body and the form are
    // still empty.
    if (std::optional<HttpResponse> refused = s.admit(request)) return queue(connection, std::move(*refused));
    // A declared length over the limit is refused before the body is read. A chunked body declares
    // none and is counted as it arrives.
    if (const auto length = request.headers.find("content-length"); length != request.headers.end()) {
      errno = 0;
      char* end = nullptr;
      const unsigned long long n = std::strtoull(length->second.c_str(), &end, 10);
      if (errno == ERANGE || n > http_limits::body) c->too_large = true;
    }
    if (c->too_large)
      return queue(connection, HttpResponse::text(413, "request body too large (at most " +
                                                           std::to_string(http_limits::body) + " bytes)"));
    return MHD_YES;
  }
  if (*upload_size) {
    // Past the limit the rest is read and dropped (a chunked body says its
    // size only at its end).
    c->received += *upload_size;
    if (c->received > http_limits::body) c->too_large = true;
    // The count already includes this part, so the body kept never grows past http_limits::body.
    if (!c->too_large) request.body.append(upload, *upload_size);
    *upload_size = 0;
    // The upload size set to 0 tells the library that the whole part was taken; what is left would
    // be offered again.
    return MHD_YES;
  }
  {
    // The request is whole, so the sweeper must leave the connection alone from here: a slow
    // handler or a long stream may outlast request_time. on_completed starts the clock again.
    std::lock_guard<std::mutex> hold(s.lock);
    c->waiting = false;
  }
  if (c->too_large)
    return queue(connection, HttpResponse::text(413, "request body too large (at most " +
                                                         std::to_string(http_limits::body) + " bytes)"));
  // Compared by its start, since parameters such as a charset may follow the type.
  if (const auto type = request.headers.find("content-type");
      type != request.headers.end() && type->second.starts_with("application/x-www-form-urlencoded"))
    request.form = parse_form(request.body);
  HttpResponse answer;
  try {
    answer = s.handler(request);
  } catch (const std::exception& e) {
    answer = HttpResponse::text(500, std::string("internal error: ") + e.what());
  }
  return queue(connection, std::move(answer));
}

// Whether the server at `address` answers an HTTP request within a few
// seconds.
bool answers(const sockaddr_storage& address, socklen_t length) {
  const int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool answered = false;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
    const char request[] = "HEAD / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
    // Without the literal's closing zero. MSG_NOSIGNAL turns a closed peer into a failed send
    // instead of a signal that would end the process.
    if (send(fd, request, sizeof request - 1, MSG_NOSIGNAL) == ssize_t(sizeof request - 1)) {
      pollfd p{fd, POLLIN, 0};
      char status[16] = "";
      if (poll(&p, 1, 5000) == 1 && recv(fd, status, sizeof status - 1, 0) > 0)
        answered = std::strncmp(status, "HTTP/1.", 7) == 0;
    }
  }
  close(fd);
  return answered;
}

}  // namespace

HttpServer::HttpServer(Admit admit, Handler handler) : state_(std::make_unique<State>()) {
  state_->admit = std::move(admit);
  state_->handler = std::move(handler);
}

HttpServer::~HttpServer() { stop(); }

// Binds the socket and returns the real port: for port 0 the system picks one and getsockname
// tells which. Clients that connect before start() wait in the socket's backlog. Only the first
// address found is tried.
int HttpServer::listen(const std::string& address, int port) {
  State& s = *state_;
  const std::string where = "cannot listen on " + address + " port " + std::to_string(port) + ": ";
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  if (getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
    throw std::runtime_error(where + "not an address of this machine");
  const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Kept at once, since freeaddrinfo and close may change errno before the message is made.
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    // Reusable at once after a stop, but never shared with another server
    // still listening (no SO_REUSEPORT): a second bench is refused.
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) error = errno;
  }
  freeaddrinfo(found);
  if (error) {
    if (fd >= 0) close(fd);
    throw std::runtime_error(where + std::strerror(error));
  }
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
  s.listen_fd = fd;
  s.address = address;
  s.port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  return s.port;
}

// Returns only once the server has answered a request of its own; otherwise it throws with the
// library's last message, if there is one.
void HttpServer::start() {
  State& s = *state_;
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  getsockname(s.listen_fd, reinterpret_cast<sockaddr*>(&bound), &length);
  const std::string where = "cannot start the server on " + s.address + " port " + std::to_string(s.port) + ": ";
  unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_USE_ERROR_LOG |
                   MHD_USE_ITC;
  if (bound.ss_family == AF_INET6) flags |= MHD_USE_IPv6;
  // The callbacks get a pointer to the State, which must stay in place until the daemon has
  // stopped. The options are variadic, so each value must have exactly the type the library reads
  // for it. Port 0 is unused, as the socket is given.
  s.daemon = MHD_start_daemon(
      flags, 0, nullptr, nullptr, on_request, &s,                                               //
      MHD_OPTION_LISTEN_SOCKET, s.listen_fd,                                                    //
      MHD_OPTION_CONNECTION_LIMIT, http_limits::connections,                                   //
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, http_limits::connections_per_address,                //
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, http_limits::connection_memory,                      //
      MHD_OPTION_CONNECTION_TIMEOUT, http_limits::idle_seconds,                                //
      MHD_OPTION_THREAD_STACK_SIZE, http_limits::thread_stack,                                 //
      MHD_OPTION_NOTIFY_CONNECTION, on_connection, &s,                                          //
      MHD_OPTION_NOTIFY_COMPLETED, on_completed, &s,                                            //
      MHD_OPTION_URI_LOG_CALLBACK, on_target, &s,                                               //
      MHD_OPTION_EXTERNAL_LOGGER, on_log, &s,                                                   //
      MHD_OPTION_END);
  if (!s.daemon) {
    std::lock_guard<std::mutex> hold(s.lock);
    throw std::runtime_error(where + (s.last_log.empty() ? "the server would not start" : s.last_log));
  }
  s.listen_fd = -1;  // the daemon's now
  try {
    s.sweeper = std::thread([&s] { s.sweep(); });
  } catch (const std::system_error& e) {
    // The daemon already runs, so it is stopped before the error leaves; the sweeper is not
    // joinable here and stop() passes it by.
    stop();
    throw std::runtime_error(where + "cannot make its threads (" + e.what() + ")");
  }
  // A wildcard address answers on loopback.
  if (bound.ss_family == AF_INET && reinterpret_cast<sockaddr_in*>(&bound)->sin_addr.s_addr == htonl(INADDR_ANY))
    reinterpret_cast<sockaddr_in*>(&bound)->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bound.ss_family == AF_INET6 && IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<sockaddr_in6*>(&bound)->sin6_addr))
    reinterpret_cast<sockaddr_in6*>(&bound)->sin6_addr = in6addr_loopback;
  // A wildcard address is no destination for the probe, hence loopback above.
  if (!answers(bound, length)) {
    std::string why;
    {
      // The lock must be free again before stop(), which takes it too: std::mutex cannot be locked
      // twice by one thread.
      std::lock_guard<std::mutex> hold(s.lock);
      why = s.last_log.empty() ? "it does not answer" : "it does not answer (" + s.last_log + ")";
    }
    stop();
    throw std::runtime_error(where + why);
  }
}

// May be called again, or without a start: a closed socket and a null daemon are passed over. It
// waits for running handlers to return, so a handler must not call it, as it would wait for its
// own thread.
void HttpServer::stop() {
  State& s = *state_;
  if (s.listen_fd >= 0) {
    close(s.listen_fd);
    s.listen_fd = -1;
  }
  if (!s.daemon) return;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    // Set under the lock, so the sweeper cannot miss the wake-up between testing the flag and
    // going to sleep. The lock is let go before the joins, because the sweeper and the closing
    // connections need it to finish.
    s.stopping = true;
  }
  s.wake.notify_all();
  if (s.sweeper.joinable()) s.sweeper.join();
  // The library shuts every connection's socket down, whatever its client
  // does, and joins their threads.
  MHD_stop_daemon(s.daemon);
  s.daemon = nullptr;
}

}  // namespace gaugehost
