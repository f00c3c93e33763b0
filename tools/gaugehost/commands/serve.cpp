// gaugehost serve MODULE.gau... | PANEL.toml [--port N] [--listen ADDRESS]
// [--host NAME]... [--token-file FILE] [--recordings DIR]:
// the live bench. Serves the pages (page_files.h), each page's stream and a
// small JSON interface (live_routes.cpp) over the panel of a panel file, or
// the panel made from the modules (live_bench.h), on a loopback address,
// until Ctrl-C, to whom access.h lets in; the panel runs its frames on a
// thread of its own. Requests never name files; parameters are checked and
// bounded, and a bad one gets a 4xx status with a one-line reason.
// Meanwhile it follows the files: one rebuilt is loaded again by itself.
// Each Record is written to a file in DIR (the folder it started in unless
// told), completed as it stops.
#include <malloc.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <iostream>
#include <mutex>
#include <thread>

#include "host/base/printable.h"
#include "host/panel/panel_file.h"
#include "tools/gaugehost/commands/commands.h"
#include "tools/gaugehost/live/access.h"
#include "tools/gaugehost/live/http_server.h"
#include "tools/gaugehost/live/live_bench.h"
#include "tools/gaugehost/live/live_routes.h"
#include "tools/gaugehost/live/serve_http.h"

namespace gaugehost {
namespace {

constexpr int default_port = 8765;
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
  // Ctrl-C, SIGTERM, SIGHUP and SIGQUIT stop the bench: this thread waits
  // for them, and every other thread, the server's included, has them
  // blocked (they inherit this mask).
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stop_signals, signal);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // The server's threads share two heaps: with glibc's default of a heap
  // per allocating thread, each thread that answers a tick keeps its
  // picture and PNG in its own, about 3 MB more with every new connection.
  mallopt(M_ARENA_MAX, 2);
  // Pictures and stream messages of a megabyte or more in pages of their
  // own, given back when freed: glibc's threshold otherwise rises to 32 MB
  // after the first few, and large streams' pictures stay in the heaps
  // once their pages close.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // A file that will not load is refused at the start, with one line.
  LiveBench& bench = in.live_bench();
  bench.keep_recordings_in(o.recordings, [](const std::string& line) { std::cout << "gaugehost: " << line << std::endl; });

  std::vector<Route> routes = page_routes("/index.html");
  for (Route& r : live_routes(bench)) routes.push_back(std::move(r));
  const Router router(o.access, std::move(routes));
  HttpServer server([&router](const HttpRequest& request) { return router.admit(request); },
                    [&router](const HttpRequest& request) { return router.answer(request); });
  try {
    o.access.port = server.listen(o.address, o.port);
    server.start();
  } catch (const std::runtime_error& e) {
    throw ToolError(e.what());
  }

  // The follower and the pacer wait on these until the server stops.
  std::mutex follow_lock;
  std::condition_variable follow_wake;
  bool serving = true;
  std::thread follower, pacer;
  try {
    follower = std::thread([&] {
      for (int beat = 1;; ++beat) {
        {
          std::unique_lock<std::mutex> hold(follow_lock);
          if (follow_wake.wait_for(hold, follow_interval, [&] { return !serving; })) return;
        }
        // What the heaps hold free (a burst of large pictures let go) goes
        // back to the system every few seconds.
        if (beat % 20 == 0) malloc_trim(0);
        try {
          bench.follow_files();
        } catch (const std::exception& e) {
          std::cerr << "gaugehost: following the files: " << e.what() << std::endl;
        }
      }
    });
    // The panel at its own pace: a frame every frame interval, whether or
    // not a page asks.
    pacer = std::thread([&] {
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
  } catch (const std::system_error& e) {
    std::string reason = "cannot start the bench's threads: " + std::string(e.what());
    {
      std::lock_guard<std::mutex> hold(follow_lock);
      serving = false;
    }
    follow_wake.notify_all();
    if (follower.joinable()) follower.join();
    bench.close_streams();
    server.stop();
    throw ToolError(reason);
  }

  std::cout << serve_banner(o.access) << std::flush;

  int signal = 0;
  sigwait(&stop_signals, &signal);
  bench.close_streams();
  server.stop();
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
  std::cout << "gaugehost: stopped" << std::endl;
  return 0;
}

}  // namespace gaugehost
