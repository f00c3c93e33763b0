// gaugehost record PANEL.toml [-o FLIGHT.steps] [--seconds S]: a flight
// from a running simulator, recorded as steps without a browser. The panel
// file's feed drives the live bench's panel at the bench's pace, and the
// bench's own Record writes it down, as Record and Stop on the page do; so
// `play` turns the file into the flight's animation and `render --steps`
// into its last picture. It stops on Ctrl-C (or SIGTERM, SIGHUP, SIGQUIT),
// after S seconds, or when the recording ends by itself (half an hour).
// The flight goes to FLIGHT.steps.partial as it comes, flushed twice a
// second, and takes FLIGHT.steps's name at the end: a kill or a full disk
// leaves what was recorded there, and the file that stood at FLIGHT.steps
// as it was.
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "host/base/host_error.h"
#include "host/base/printable.h"
#include "host/panel/panel_file.h"
#include "tools/gaugehost/commands/commands.h"
#include "tools/gaugehost/live/live_bench.h"

namespace gaugehost {
namespace {

struct RecordOptions {
  std::string panel;
  std::string out = "flight.steps";
  double seconds = 0;  // 0: until stopped
};

RecordOptions parse_record(const Invocation& in) {
  RecordOptions o;
  o.panel = in.file();
  if (in.given("-o")) o.out = *in.last("-o");
  for (const auto& [option, text] : in.options())
    if (option == "--seconds" && (!parse_number(text, o.seconds) || !(o.seconds > 0) || o.seconds > 86400))
      throw UsageError("--seconds must be a number of seconds above 0, at most 86400, not '" + text + "'");
  return o;
}

std::string progress(const host::Feed::Status& s, double seconds) {
  char line[200];
  std::snprintf(line, sizeof line, "record: %.0f s, %llu lines (%.0f a second), %llu refused, %s", seconds,
                static_cast<unsigned long long>(s.lines), s.lines_per_second,
                static_cast<unsigned long long>(s.refused), s.lost ? (s.lines ? "feed lost" : "waiting for the feed") : "live");
  return line;
}

}  // namespace

int cmd_record(Invocation& in) {
  const RecordOptions o = parse_record(in);
  LiveBench& bench = in.live_bench();
  const std::optional<host::Feed::Status> first = bench.feed_status();
  if (!first) throw host::HostError(o.panel + ": the panel has no [feed] to record");

  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stop_signals, signal);
  sigprocmask(SIG_BLOCK, &stop_signals, nullptr);

  // Its file opened now, so that one that cannot be written is said before the flight.
  (void)bench.record("", false, o.out);
  const std::string out = host::printable(o.out);
  std::cerr << "record: listening on " << host::printable(o.panel) << "'s feed, recording to " << out
            << ".partial until it ends; Ctrl-C stops" << std::endl;
  using Clock = LiveBench::Clock;
  const Clock::time_point start = Clock::now();
  Clock::time_point next_progress = start + std::chrono::seconds(1);
  std::string why = "stopped";
  for (;;) {
    const Clock::time_point next = bench.run_due_frame();
    const Clock::time_point now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - start).count();
    if (o.seconds > 0 && seconds >= o.seconds) {
      why = "time is up";
      break;
    }
    if (!bench.recording_now()) {
      const std::string failure = bench.recording_failure();
      if (!failure.empty()) throw host::HostError(failure);
      why = "the recording ended by itself (half an hour)";
      break;
    }
    if (now >= next_progress) {
      std::cerr << progress(*bench.feed_status(), seconds) << std::endl;
      next_progress += std::chrono::seconds(1);
    }
    const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(next - Clock::now(), Clock::duration(0)));
    const timespec timeout{time_t(wait.count() / 1000000000), long(wait.count() % 1000000000)};
    if (sigtimedwait(&stop_signals, nullptr, &timeout) > 0) break;
  }
  (void)bench.finish_recording();
  const host::Feed::Status last = *bench.feed_status();
  std::cerr << "record: " << why << "; " << last.lines << " lines, " << last.refused << " refused, written to "
            << out << std::endl;
  return 0;
}

}  // namespace gaugehost
