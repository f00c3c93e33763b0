// gaugehost serve MODULE.gau... [--port N] [--listen ADDRESS]: the live
// bench. Serves the page (page_files.h) and a small JSON interface over the
// gauges of the loaded modules (live_bench.h) on a loopback address, until
// Ctrl-C. Requests never name files; parameters are checked and bounded,
// and a bad one gets a 4xx status with a one-line reason. Meanwhile it
// follows the module files: one rebuilt is loaded again by itself.
#include <httplib.h>
#include <pthread.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <iostream>
#include <mutex>
#include <thread>

#include "tools/gaugehost/cli.h"
#include "tools/gaugehost/live_bench.h"
#include "tools/gaugehost/page_files.h"

namespace gaugehost {
namespace {

constexpr int default_port = 8765;
constexpr size_t max_body = 4096;  // the interface takes its parameters in the address
constexpr int threads = 32;  // mostly waiting on slow or idle connections; the bench itself takes one at a time
// How often the module files are checked for a new build: a stat each, and
// a rebuilt file is loaded at the second check that finds it unchanged.
constexpr auto follow_interval = std::chrono::milliseconds(250);

struct ServeOptions {
  std::vector<std::string> modules;
  std::string address = "127.0.0.1";
  int port = default_port;
};

ServeOptions parse(const Args& args) {
  ServeOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--port") {
      o.port = int(parse_integer(option_value(args, i), 0, 65535, "--port"));
    } else if (arg == "--listen") {
      o.address = option_value(args, i);
    } else if (arg.starts_with("-")) {
      throw UsageError("unknown option '" + arg + "'");
    } else {
      o.modules.push_back(arg);
    }
  }
  if (o.modules.empty()) throw UsageError("serve needs at least one MODULE.gau");
  return o;
}

// ----- request parameters -----

const std::string& param(const httplib::Request& request, const char* name) {
  const auto at = request.params.find(name);
  if (at == request.params.end()) throw BenchError(400, std::string("missing parameter '") + name + "'");
  return at->second;
}

long long integer(const httplib::Request& request, const char* name, long long min, long long max) {
  try {
    return parse_integer(param(request, name), min, max, name);
  } catch (const UsageError& e) {
    throw BenchError(400, e.what());
  }
}

double number(const httplib::Request& request, const char* name) {
  double value = 0;
  if (!parse_number(param(request, name), value))
    throw BenchError(400, std::string(name) + " must be a number (nan and inf too), not '" + param(request, name) + "'");
  return value;
}

int module_param(const httplib::Request& request) { return int(integer(request, "module", 0, 1000)); }

// The number that pairs a press with its release; optional.
std::optional<uint64_t> click_param(const httplib::Request& request) {
  if (!request.has_param("click")) return std::nullopt;
  return uint64_t(integer(request, "click", 1, INT64_MAX));
}

// ----- answers -----

// A handler answering JSON, or the bench's refusal as a status and one line.
template <typename Answer>
httplib::Server::Handler json_answer(Answer answer) {
  return [answer](const httplib::Request& request, httplib::Response& response) {
    try {
      // With the charset named, the library leaves JSON uncompressed: the
      // answers are small apart from the picture, which is a PNG already.
      response.set_content(answer(request), "application/json; charset=utf-8");
    } catch (const BenchError& e) {
      response.status = e.status;
      response.set_content(std::string(e.what()) + "\n", "text/plain; charset=utf-8");
    }
    response.set_header("Cache-Control", "no-store");
  };
}

void add_routes(httplib::Server& server, LiveBench& bench) {
  for (const PageFile& file : page_files()) {
    auto serve_file = [&file](const httplib::Request&, httplib::Response& response) {
      response.set_content(reinterpret_cast<const char*>(file.data), file.size, file.type);
    };
    server.Get(file.path, serve_file);
    if (std::strcmp(file.path, "/index.html") == 0) server.Get("/", serve_file);
  }
  server.Get("/api/gauges", json_answer([&](const httplib::Request&) { return bench.gauges(); }));
  server.Get("/api/gauge", json_answer([&](const httplib::Request& r) {
    return bench.gauge(module_param(r), param(r, "gauge"));
  }));
  server.Post("/api/tick", json_answer([&](const httplib::Request& r) {
    std::optional<std::pair<uint32_t, double>> set;
    if (r.has_param("id")) set = {uint32_t(integer(r, "id", 1, 0xFFFFFFFF)), number(r, "value")};
    const bool held = r.has_param("held") && integer(r, "held", 0, 1) == 1;
    const uint64_t have = r.has_param("have") ? uint64_t(integer(r, "have", 0, INT64_MAX)) : 0;
    return bench.tick(module_param(r), param(r, "gauge"), set, held, have);
  }));
  server.Post("/api/set", json_answer([&](const httplib::Request& r) {
    return bench.set_variable(module_param(r), param(r, "gauge"), uint32_t(integer(r, "id", 1, 0xFFFFFFFF)),
                              number(r, "value"));
  }));
  server.Post("/api/press", json_answer([&](const httplib::Request& r) {
    return bench.press(module_param(r), param(r, "gauge"), int(integer(r, "x", INT32_MIN, INT32_MAX)),
                       int(integer(r, "y", INT32_MIN, INT32_MAX)), click_param(r));
  }));
  server.Post("/api/release", json_answer([&](const httplib::Request& r) {
    return bench.release(module_param(r), param(r, "gauge"), click_param(r));
  }));
  server.Post("/api/reload", json_answer([&](const httplib::Request& r) { return bench.reload(module_param(r)); }));

  // Whatever went wrong elsewhere (no such page, a body too large, a
  // malformed request) also gets one line.
  server.set_error_handler([](const httplib::Request& request, httplib::Response& response) {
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

}  // namespace

int run_serve(const Args& args) {
  const ServeOptions o = parse(args);
  LiveBench bench(o.modules);

  // Ctrl-C and SIGTERM are taken by one thread, which stops the server; every
  // other thread, the server's included, has them blocked.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(threads); };
  // Reusable at once after a stop, but never shared with another server
  // still listening: the library's default would let a second bench take
  // half the requests.
  server.set_socket_options([](int sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.set_payload_max_length(max_body);
  server.set_keep_alive_max_count(1000);
  server.set_tcp_nodelay(true);  // answers go out at once, not after the client's delayed ack
  server.set_read_timeout(1, 0);  // the page's requests are small: a slow sender is let go soon
  server.set_write_timeout(5, 0);
  add_routes(server, bench);

  errno = 0;
  const int port = o.port == 0 ? server.bind_to_any_port(o.address) : (server.bind_to_port(o.address, o.port) ? o.port : -1);
  if (port < 0)
    throw ToolError("cannot listen on " + o.address + " port " + std::to_string(o.port) + ": " +
                    (errno ? std::strerror(errno) : "not an address of this machine"));
  const bool loopback = o.address == "127.0.0.1" || o.address == "::1" || o.address == "localhost";
  const std::string shown = o.address.find(':') != std::string::npos ? "[" + o.address + "]" : o.address;
  std::cout << "gaugehost: the live bench is at http://" << shown << ":" << port << "/ (Ctrl-C stops it)"
            << (loopback ? "" : "; it is open to every machine that reaches " + o.address) << std::endl;

  std::thread stopper([&] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    server.stop();
  });
  std::mutex follow_lock;
  std::condition_variable follow_wake;
  bool serving = true;
  std::thread follower([&] {
    for (;;) {
      {
        std::unique_lock<std::mutex> hold(follow_lock);
        if (follow_wake.wait_for(hold, follow_interval, [&] { return !serving; })) return;
      }
      try {
        bench.follow_files();
      } catch (const std::exception& e) {
        std::cerr << "gaugehost: following the module files: " << e.what() << std::endl;
      }
    }
  });
  const bool listened = server.listen_after_bind();
  pthread_kill(stopper.native_handle(), SIGTERM);  // lets the stopper go if the server ended by itself
  stopper.join();
  {
    std::lock_guard<std::mutex> hold(follow_lock);
    serving = false;
  }
  follow_wake.notify_one();
  follower.join();
  if (!listened) throw ToolError("the server on " + o.address + " port " + std::to_string(port) + " failed");
  std::cout << "gaugehost: stopped" << std::endl;
  return 0;
}

}  // namespace gaugehost
