// gaugehost serve MODULE.gau... | PANEL.toml [--port N] [--listen ADDRESS]
// [--host NAME]... [--token-file FILE] [--recordings DIR]:
// the live bench. Serves the pages (page_files.h), each page's stream and a
// small JSON interface (live_routes.cpp) over the panel of a panel file, or
// the panel made from the modules (live_bench.h), on a loopback address,
// until Ctrl-C, to whom access.h lets in; the panel runs its frames on a thread of its own. Requests never name files; parameters
// are checked and bounded, and a bad one gets a 4xx status with a one-line
// reason. Meanwhile it follows the files: one rebuilt is loaded again by
// itself. Each Record is written to a file in DIR (the folder it started
// in unless told), completed as it stops.
#include <httplib.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <iostream>
#include <mutex>
#include <thread>

#include "host/base/printable.h"
#include "host/panel/panel_file.h"
#include "tools/gaugehost/commands/commands.h"
#include "tools/gaugehost/live/access.h"
#include "tools/gaugehost/live/live_bench.h"
#include "tools/gaugehost/live/live_routes.h"
#include "tools/gaugehost/live/serve_http.h"

namespace gaugehost {
namespace {

constexpr int default_port = 8765;
// The interface takes its parameters in the address, but for a steps file
// to play.
constexpr size_t max_body = 4 << 20;
constexpr int threads = 32;  // mostly waiting on slow or idle connections; the bench itself takes one at a time
// Each page's stream holds a thread while the page is open: half of them
// at most, so that requests always find one.
constexpr int max_streams = threads / 2;
// How often the module files are checked for a new build: a stat each, and
// a rebuilt file is loaded at the second check that finds it unchanged.
constexpr auto follow_interval = std::chrono::milliseconds(250);

struct ServeOptions {
  std::string address = "127.0.0.1";
  int port = default_port;
  Access access;
  std::string recordings = ".";
};

ServeOptions parse_serve(const Invocation& in) {
  ServeOptions o;
  o.port = int(in.whole("--port", o.port));
  if (in.given("--listen")) o.address = *in.last("--listen");
  std::vector<std::string> hosts;
  for (const auto& [option, value] : in.options())
    if (option == "--host") hosts.push_back(value);
  o.access = serve_access(o.address, hosts, in.last("--token-file"));
  if (in.given("--recordings")) o.recordings = *in.last("--recordings");
  return o;
}

}  // namespace

int cmd_serve(Invocation& in) {
  ServeOptions o = parse_serve(in);
  // The server's threads share two heaps: with glibc's default of a heap
  // per allocating thread, each thread that answers a tick keeps its
  // picture and PNG in its own, about 3 MB more with every new connection.
  mallopt(M_ARENA_MAX, 2);
  // A file that will not load is refused at the start, with one line.
  LiveBench& bench = in.live_bench();
  bench.keep_recordings_in(o.recordings, [](const std::string& line) { std::cout << "gaugehost: " << line << std::endl; });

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
  // A connection left idle (a closed page's, kept by its browser) holds up a
  // Ctrl-C until it times out: a second, not the library's five. A page's
  // own connection is never idle that long.
  server.set_keep_alive_timeout(1);
  server.set_tcp_nodelay(true);  // answers go out at once, not after the client's delayed ack
  server.set_read_timeout(1, 0);  // the page's requests are small: a slow sender is let go soon
  server.set_write_timeout(5, 0);
  add_page_and_errors(server, "/index.html", max_body, o.access);
  add_live_routes(server, bench, max_streams);

  errno = 0;
  const int port = o.port == 0 ? server.bind_to_any_port(o.address) : (server.bind_to_port(o.address, o.port) ? o.port : -1);
  if (port < 0)
    throw ToolError("cannot listen on " + o.address + " port " + std::to_string(o.port) + ": " +
                    (errno ? std::strerror(errno) : "not an address of this machine"));
  o.access.port = port;
  std::cout << serve_banner(o.access) << std::flush;

  std::thread stopper([&] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    bench.close_streams();
    server.stop();
  });
  // The follower and the pacer wait on these until the server stops.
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
        std::cerr << "gaugehost: following the files: " << e.what() << std::endl;
      }
    }
  });
  // The panel at its own pace: a frame every frame interval, whether or not
  // a page asks.
  std::thread pacer([&] {
    std::unique_lock<std::mutex> hold(follow_lock);
    while (serving) {
      std::chrono::steady_clock::time_point next;
      hold.unlock();
      try {
        next = bench.run_due_frame();
      } catch (const std::exception& e) {
        std::cerr << "gaugehost: running a frame: " << e.what() << std::endl;
        next = std::chrono::steady_clock::now() + LiveBench::frame_interval;
      }
      hold.lock();
      follow_wake.wait_until(hold, next, [&] { return !serving; });
    }
  });
  const bool listened = server.listen_after_bind();
  bench.close_streams();
  pthread_kill(stopper.native_handle(), SIGTERM);  // lets the stopper go if the server ended by itself
  stopper.join();
  {
    std::lock_guard<std::mutex> hold(follow_lock);
    serving = false;
  }
  follow_wake.notify_all();
  follower.join();
  pacer.join();
  try {
    (void)bench.finish_recording();
  } catch (const std::exception& e) {
    std::cerr << "gaugehost: " << host::printable(e.what()) << std::endl;
  }
  if (!listened) throw ToolError("the server on " + o.address + " port " + std::to_string(port) + " failed");
  std::cout << "gaugehost: stopped" << std::endl;
  return 0;
}

}  // namespace gaugehost
