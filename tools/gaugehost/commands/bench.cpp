// gaugehost bench MODULE.gau...|PANEL.toml [GAUGE...] [--counts] [--runs N]
// [--seconds S]: what the modules and the host cost. Exact guest instruction
// counts per call (the same on every run and machine; --counts prints only
// these), then the host's own speed: load time, frames per second with and
// without drawing, per gauge and for whole panels (a panel file's own, as
// laid out, scaled gauges and all), as medians of several runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>

#include "host/panel_file.h"
#include "host/records.h"
#include "tools/gaugehost/commands/commands.h"
#include "tools/gaugehost/common/cli.h"

namespace gaugehost {
namespace {

namespace rec = host::records;
using Clock = std::chrono::steady_clock;

// How the host's figures are taken: each is the median of `runs` runs, each
// run repeating its work for `seconds_per_run`.
struct Timing {
  int runs = 5;
  double seconds_per_run = 0.25;
};

std::string grouped(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

void row(const std::string& gauge, const std::string& unit, const std::string& figure) {
  std::printf("  %-9s %-52s %12s\n", gauge.c_str(), unit.c_str(), figure.c_str());
}

// Instructions the module's code executes in `work`. Counting stays on for
// a whole gauge: turning it on or off costs the emulator its translated code.
uint64_t count(host::ModuleHost& host, const std::function<void()>& work) {
  host.reset_count();
  work();
  return host.instructions_counted();
}

// The median over several runs of how often `work` runs per second.
double per_second(const Timing& timing, const std::function<void()>& work) {
  std::vector<double> rates;
  for (int r = 0; r < timing.runs; ++r) {
    long n = 0;
    const auto begin = Clock::now();
    double elapsed = 0;
    do {
      work();
      ++n;
      elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    } while (elapsed < timing.seconds_per_run);
    rates.push_back(n / elapsed);
  }
  std::sort(rates.begin(), rates.end());
  return rates[rates.size() / 2];
}

std::string rate(double per_second) { return grouped(uint64_t(per_second + 0.5)) + " /s"; }

void pass_counts(host::ModuleHost& host, const std::string& gauge) {
  const uint32_t header = host.gauge_header(gauge);
  const uint32_t callback = host.records().gauge_callback(header);
  if (callback == 0) return;
  auto pass = [&](double power, double lights) {
    host.set_number(host::power_variable, power);
    host.set_number(host::lighting_variable, lights);
    host.frame(gauge);  // the state a pass in that condition starts from
    return count(host, [&] { host.call(callback, {header, 6, 0}); });
  };
  row(gauge, "pass, powered, lights on", grouped(pass(1, 1)));
  row(gauge, "pass, powered, lights off", grouped(pass(1, 0)));
  row(gauge, "pass, unpowered", grouped(pass(0, 0)));
}

// One call of each element callback the gauge has, after two powered day
// passes with the readout switched on; one knob step.
void callback_counts(host::ModuleHost& host, const std::string& gauge) {
  host.simulator().set_typical();  // powered, day lighting, a course set
  host.frame(gauge);
  const auto areas = host.click_areas(gauge);
  for (const host::ClickArea& a : areas)
    if (a.cursor == rec::mouse_rect::cursor_toggle) (void)host.click(gauge, int(a.middle().first), int(a.middle().second));
  host.frame(gauge);
  host.frame(gauge);

  const host::RecordView& records = host.records();
  const bool v700 = records.header(host.gauge_header(gauge)).v700();
  std::map<uint32_t, bool> seen;
  const auto chain = host.chain(gauge);
  for (size_t i = 0; i < chain.size(); ++i) {
    const uint32_t e = chain[i];
    const uint32_t type = records.element(e).type;
    uint32_t callback = 0;
    std::string kind;
    if (type == rec::element_type::needle) {
      const host::NeedleRecord needle = records.needle(e);
      callback = needle.callback;
      kind = needle.callback_takes_element ? "needle callback" : "needle variable callback";
    } else if (type == rec::element_type::string) {
      const host::StringRecord string = records.string(e);
      callback = string.callback;
      kind = string.max_chars >= 3 ? "readout callback" : "label callback";
    }
    if (callback == 0 || seen[callback]) continue;
    seen[callback] = true;
    const uint64_t n = count(host, [&] {
      if (type == rec::element_type::needle) {
        (void)host.needle_value(gauge, e);
      } else {
        (void)host.element_text(gauge, e);
      }
    });
    row(gauge, kind + " (element " + std::to_string(i) + ")", grouped(n));
  }
  for (const host::ClickArea& a : areas) {
    if (a.cursor != rec::mouse_rect::cursor_increment || a.function == 0) continue;  // a knob's increment half
    const std::pair<int64_t, int64_t> middle = a.middle();
    row(gauge, "knob step",
        grouped(count(host, [&] { (void)host.click(gauge, int(middle.first), int(middle.second)); })));
    break;
  }
  if (!v700) {
    row(gauge, "update routine", grouped(count(host, [&] { host.call_routine(gauge, int(rec::Routine::update)); })));
    row(gauge, "draw routine", grouped(count(host, [&] { host.call_routine(gauge, int(rec::Routine::draw)); })));
  }
}

struct Placed {
  host::ModuleHost* host;
  std::string gauge;
};

}  // namespace

int cmd_bench(const Args& args) {
  std::vector<std::string> modules, wanted;
  std::string panel_file;
  bool counts_only = false;
  Timing timing;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--counts") {
      counts_only = true;
    } else if (arg == "--runs") {
      timing.runs = int(parse_integer(option_value(args, i), 1, 1000, "--runs"));
    } else if (arg == "--seconds") {
      double seconds = 0;
      if (!parse_number(option_value(args, i), seconds) || !(seconds >= 0.001 && seconds <= 60))
        throw UsageError("--seconds must be a number from 0.001 to 60, not '" + args[i] + "'");
      timing.seconds_per_run = seconds;
    } else if (arg.starts_with("-")) {
      throw UsageError("unknown option '" + arg + "'");
    } else if (host::is_panel_file(arg)) {
      if (!panel_file.empty() || !modules.empty()) throw UsageError("bench takes modules or one panel file");
      panel_file = arg;
    } else {
      if (!panel_file.empty()) throw UsageError("bench takes modules or one panel file");
      (arg.ends_with(".gau") ? modules : wanted).push_back(arg);
    }
  }
  if (modules.empty() && panel_file.empty()) throw UsageError("bench needs MODULE.gau or PANEL.toml");

  std::vector<std::unique_ptr<host::ModuleHost>> hosts;
  std::vector<host::ModuleHost*> module_hosts;  // the host of each of `modules`
  std::unique_ptr<host::Panel> laid_out;  // the panel file's
  std::vector<Placed> panel;
  auto take = [&](host::ModuleHost& host, const std::string& gauge) {
    if (wanted.empty() || std::find(wanted.begin(), wanted.end(), gauge) != wanted.end())
      panel.push_back({&host, gauge});
  };
  if (!panel_file.empty()) {
    laid_out = host::read_panel_file(panel_file);
    for (const std::string& gauge : laid_out->gauge_names()) take(*laid_out->find(gauge)->host, gauge);
    for (host::ModuleHost* host : laid_out->hosts()) {
      modules.push_back(host->path());
      module_hosts.push_back(host);
    }
  }
  for (const std::string& module : std::vector<std::string>(panel_file.empty() ? modules : std::vector<std::string>{})) {
    hosts.push_back(std::make_unique<host::ModuleHost>());
    host::ModuleHost& host = *hosts.back();
    host.load(module);
    module_hosts.push_back(&host);
    for (const std::string& gauge : host.gauge_names()) take(host, gauge);
  }
  for (const std::string& gauge : wanted)
    if (std::none_of(panel.begin(), panel.end(), [&](const Placed& p) { return p.gauge == gauge; }))
      throw ToolError("no gauge \"" + gauge + "\" in the modules given");

  std::printf("Guest instructions per call: the module's own code, panel services not counted\n");
  for (const Placed& p : panel) {
    p.host->reload();
    p.host->count_instructions(true);
    p.host->start(p.gauge);
    pass_counts(*p.host, p.gauge);
    callback_counts(*p.host, p.gauge);
    p.host->count_instructions(false);
  }

  if (counts_only) return 0;

  std::printf("\nThe host: medians of %d run%s, one core\n", timing.runs, timing.runs == 1 ? "" : "s");
  // A load timed as a reload of the module's own host, so that the bench
  // holds one emulator a module; letting the old one go takes a few
  // microseconds of it.
  for (size_t m = 0; m < modules.size(); ++m) {
    const std::string& module = modules[m];
    std::vector<double> times;
    for (int r = 0; r < timing.runs; ++r) {
      const auto begin = Clock::now();
      module_hosts[m]->reload();
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    }
    std::sort(times.begin(), times.end());
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", times[times.size() / 2]);
    row("", "load " + module.substr(module.find_last_of('/') + 1), text);
  }
  for (const Placed& p : panel) {
    p.host->reload();
    p.host->simulator().set_typical();
    p.host->start(p.gauge);
    // The log of service calls is emptied after each frame, as every
    // command that runs for long does; kept, it would grow for the whole
    // bench, and its growth be measured instead of the frames.
    row(p.gauge, "frames without drawing", rate(per_second(timing, [&] {
          p.host->frame(p.gauge);
          p.host->clear_calls();
        })));
    row(p.gauge, "frames with drawing", rate(per_second(timing, [&] {
          p.host->frame(p.gauge);
          (void)p.host->render(p.gauge);
        })));
  }
  // Panels: each panel frame runs and draws every gauge on it, the module's
  // gauges placed again and again for the larger panels.
  auto panel_rate = [&](size_t size) {
    return per_second(timing, [&] {
      for (size_t i = 0; i < size; ++i) {
        const Placed& p = panel[i % panel.size()];
        p.host->frame(p.gauge);
        (void)p.host->render(p.gauge);
      }
    });
  };
  row("panel", "all " + std::to_string(panel.size()) + (panel.size() == 1 ? " gauge" : " gauges") + ", frames with drawing",
      rate(panel_rate(panel.size())));
  for (size_t size : {1, 5, 20})
    row("panel", std::to_string(size) + " gauge" + (size == 1 ? "" : "s") + ", frames with drawing", rate(panel_rate(size)));
  if (laid_out) {
    // The panel as laid out: every gauge framed in its order, and its one
    // picture with each gauge at its place and size.
    laid_out->reload();
    laid_out->simulator().set_typical();
    const std::string name = panel_file.substr(panel_file.find_last_of('/') + 1);
    row("panel", name + ", frames without drawing", rate(per_second(timing, [&] { laid_out->frame(); })));
    row("panel", name + ", frames with its picture", rate(per_second(timing, [&] {
          laid_out->frame();
          (void)laid_out->render();
        })));
    // The ADF needle swinging a degree a frame: the gauges that show it are
    // drawn and resampled afresh every frame.
    double bearing = 0;
    row("panel", name + ", the same, ADF sweeping", rate(per_second(timing, [&] {
          bearing = bearing >= 359 ? 0 : bearing + 1;
          laid_out->simulator().variables().set_number(host::adf_needle_variable, bearing);
          laid_out->frame();
          (void)laid_out->render();
        })));
  }
  return 0;
}

}  // namespace gaugehost
