// gaugehost bench MODULE.gau...|PANEL.toml [GAUGE...] [--counts] [--runs N]
// [--seconds S]: what the modules and the host cost. Exact guest instruction
// counts per call (the same on every run and machine; --counts prints only
// these), then the host's own speed: load time, frames per second with and
// without drawing, per gauge and for whole panels (a panel file's own, as
// laid out, scaled gauges and all), as medians of several runs. A panel
// file's pictures are timed alone too, a frame run between them: still,
// with the ADF needle moving and with every needle moving, at the panel's
// size and at 2x and 3x; and panels of 20 and 50 of its gauges.
//
// Everything the bench does to a gauge (sets, starts, frames, clicks, its
// pictures) runs as steps through the step runner, as in every command; the
// counts of single calls are read from the host's count of each call the
// steps made.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>

#include "host/panel/panel_file.h"
#include "host/records/record_offsets.h"
#include "host/steps/step_runner.h"
#include "tools/gaugehost/commands/commands.h"
#include "tools/gaugehost/common/cli.h"
#include "tools/gaugehost/common/variables_read.h"

namespace gaugehost {
namespace {

namespace rec = host::records;
using Clock = std::chrono::steady_clock;
using host::Step;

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

// Instructions the module's code executes in the first call of `function`
// that `work` makes; none if it makes none.
std::optional<uint64_t> count_call(host::ModuleHost& host, uint32_t function, const std::function<void()>& work) {
  host.reset_count();
  work();
  for (const host::CountedCall& call : host.counted_calls())
    if (call.function == function) return call.instructions;
  return std::nullopt;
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

// The gauge callback's service-6 pass, as the pass of a frame after one
// frame in that condition.
void pass_counts(host::StepRunner& runner, host::ModuleHost& host, const std::string& gauge) {
  const uint32_t header = host.gauge_header(gauge);
  const uint32_t callback = host.records().gauge_callback(header);
  if (callback == 0) return;
  auto pass = [&](double power, double lights) {
    (void)runner.run(Step::set_number(host::power_variable, power));
    (void)runner.run(Step::set_number(host::lighting_variable, lights));
    (void)runner.run(Step::frame(gauge));  // the state a pass in that condition starts from
    return count_call(host, callback, [&] { (void)runner.run(Step::frame(gauge)); }).value_or(0);
  };
  row(gauge, "pass, powered, lights on", grouped(pass(1, 1)));
  row(gauge, "pass, powered, lights off", grouped(pass(1, 0)));
  row(gauge, "pass, unpowered", grouped(pass(0, 0)));
}

// One call of each element callback the gauge has, as a picture asks it
// (hidden elements too), after two powered day passes with the readout
// switched on; one knob step; the update and draw routines of a frame.
void callback_counts(host::StepRunner& runner, host::ModuleHost& host, const std::string& gauge) {
  host.simulator().set_typical();  // powered, day lighting, a course set
  (void)runner.run(Step::frame(gauge));
  const auto areas = host.click_areas(gauge);
  for (const host::ClickArea& a : areas)
    if (a.cursor == rec::mouse_rect::cursor_toggle)
      (void)runner.run(Step::click(gauge, int(a.middle().first), int(a.middle().second)));
  (void)runner.run(Step::frame(gauge));
  (void)runner.run(Step::frame(gauge));

  const host::RecordView& records = host.records();
  const uint32_t header = host.gauge_header(gauge);
  const bool v700 = records.header(header).v700();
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
        (void)runner.needle_value(gauge, e);
      } else {
        (void)runner.element_text(gauge, e);
      }
    });
    row(gauge, kind + " (element " + std::to_string(i) + ")", grouped(n));
  }
  for (const host::ClickArea& a : areas) {
    if (a.cursor != rec::mouse_rect::cursor_increment || a.function == 0) continue;  // a knob's increment half
    const std::pair<int64_t, int64_t> middle = a.middle();
    row(gauge, "knob step",
        grouped(count(host, [&] { (void)runner.run(Step::click(gauge, int(middle.first), int(middle.second))); })));
    break;
  }
  if (!v700) {
    host.reset_count();
    (void)runner.run(Step::frame(gauge));
    const std::vector<host::CountedCall> frame = host.counted_calls();
    for (const auto& [routine, what] : {std::pair{rec::Routine::update, "update routine"}, {rec::Routine::draw, "draw routine"}}) {
      const uint32_t function = records.routine(header, routine);
      const auto call = std::find_if(frame.begin(), frame.end(),
                                     [&](const host::CountedCall& c) { return function && c.function == function; });
      row(gauge, what, grouped(call == frame.end() ? 0 : call->instructions));
    }
  }
}

struct Placed {
  host::ModuleHost* host;
  std::string gauge;
  host::StepRunner* runner = nullptr;  // the steps on its host
};

// The median over several runs of how often `timed` runs per second, each
// time after `untimed`, whose time is left out.
double timed_per_second(const Timing& timing, const std::function<void()>& untimed,
                        const std::function<void()>& timed) {
  std::vector<double> rates;
  for (int r = 0; r < timing.runs; ++r) {
    long n = 0;
    double spent = 0;
    const auto begin = Clock::now();
    do {
      untimed();
      const auto start = Clock::now();
      timed();
      spent += std::chrono::duration<double>(Clock::now() - start).count();
      ++n;
    } while (std::chrono::duration<double>(Clock::now() - begin).count() < timing.seconds_per_run);
    rates.push_back(n / spent);
  }
  std::sort(rates.begin(), rates.end());
  return rates[rates.size() / 2];
}

// The variables that turn or move a needle, card or bar of the panel's
// gauges: those the gauges read that move by steps (the simulator's table
// says how far from one picture to the next), in the table's order.
std::vector<uint32_t> every_needle_of(const host::Panel& panel) {
  std::set<uint32_t> read;
  for (const host::Panel::Placed& p : panel.gauges())
    for (uint32_t id : variables_read(p.module, p.gauge)) read.insert(id);
  std::vector<uint32_t> moving;
  for (const host::SimVariable* v = host::known_variables_begin(); v != host::known_variables_end(); ++v)
    if (v->picture_step > 0 && read.contains(v->id)) moving.push_back(v->id);
  return moving;
}
constexpr uint32_t adf_needle[] = {host::adf_needle_variable};

// Sets each moving variable to its value at picture `t`, sweeping its range.
void move(host::StepRunner& runner, std::span<const uint32_t> moving, long t) {
  for (const uint32_t id : moving) {
    const host::SimVariable v = host::variable_info(id);
    (void)runner.run(Step::set_number(id, v.min + std::fmod(double(t) * v.picture_step, v.max - v.min)));
  }
}

// The shipped panel's pictures: drawn still, with one needle moving and
// with every needle moving (the variables changing each picture, a frame
// run between pictures and left out of the time), at the panel's size and
// larger; then with the frames counted too; then panels of more gauges.
void panel_pictures(host::Panel& panel, const std::string& name, const Timing& timing) {
  host::StepRunner runner(panel);
  const Step frame = Step::frames(1);
  const std::vector<uint32_t> every_needle = every_needle_of(panel);
  (void)runner.run(Step::reload());
  panel.simulator().set_typical();
  (void)runner.run(frame);
  long t = 0;
  auto moved = [&](std::span<const uint32_t> moving) {
    return [&runner, &frame, &t, moving] {
      move(runner, moving, ++t);
      (void)runner.run(frame);
    };
  };
  const std::function<void()> still = [&runner, &frame] { (void)runner.run(frame); };
  const struct {
    const char* what;
    const char* with_frames;  // the row of frames and pictures both timed
    std::function<void()> between;
  } cases[] = {{"nothing moving", ", frames with its picture", still},
               {"the ADF needle moving", ", the same, the ADF needle moving", moved(adf_needle)},
               {"every needle moving", ", the same, every needle moving", moved(every_needle)}};
  row("panel", name + ", frames without drawing", rate(per_second(timing, [&] { (void)runner.run(frame); })));
  for (const double scale : {1.0, 2.0, 3.0})
    for (const auto& c : cases) {
      const std::string at = scale == 1 ? "" : " at " + std::to_string(int(scale)) + "x";
      row("panel", name + at + " pictures, " + c.what,
          rate(timed_per_second(timing, c.between, [&] { (void)panel.render(scale); })));
    }
  // Then frames and pictures timed together.
  for (const auto& c : cases)
    row("panel", name + c.with_frames, rate(per_second(timing, [&] {
          c.between();
          (void)panel.render();
        })));
  // Larger panels: the shipped gauges placed again and again, in rows of
  // cells as large as the largest of them with a gap of 10 pixels, each at
  // its size on the shipped panel, every needle moving.
  const std::vector<host::Panel::Placed>& shipped = panel.gauges();
  const int gap = 10;
  int cell_width = 0, cell_height = 0;
  for (const host::Panel::Placed& p : shipped) {
    cell_width = std::max(cell_width, p.width + gap);
    cell_height = std::max(cell_height, p.height + gap);
  }
  for (const size_t count : {20, 50}) {
    const size_t columns = 10;
    host::Panel large(int(columns) * cell_width + gap, int((count + columns - 1) / columns) * cell_height + gap, 0x1C1C1C);
    for (size_t i = 0; i < count; ++i) {
      const host::Panel::Placed& p = shipped[i % shipped.size()];
      large.place(p.module, p.gauge, int(gap + (i % columns) * cell_width), int(gap + (i / columns) * cell_height),
                  p.width, p.height);
    }
    host::StepRunner on_large(large);
    large.simulator().set_typical();
    (void)on_large.run(frame);
    long u = 0;
    row("panel", std::to_string(count) + " gauges, pictures, every needle moving",
        rate(timed_per_second(
            timing,
            [&] {
              move(on_large, every_needle, ++u);
              (void)on_large.run(frame);
            },
            [&] { (void)large.render(); })));
  }
}

}  // namespace

int cmd_bench(Invocation& in) {
  const bool counts_only = in.given("--counts");
  Timing timing;
  timing.runs = int(in.whole("--runs", timing.runs));
  for (const auto& [option, text] : in.options()) {
    double seconds = 0;
    if (option != "--seconds") continue;
    if (!parse_number(text, seconds) || !(seconds >= 0.001 && seconds <= 60))
      throw UsageError("--seconds must be a number from 0.001 to 60, not '" + text + "'");
    timing.seconds_per_run = seconds;
  }
  const std::string panel_file = in.is_panel() ? in.file() : "";

  // The modules' hosts, the panel file's (laid out) if one is given, and
  // the gauges measured.
  const std::vector<host::ModuleHost*>& module_hosts = in.module_hosts();
  host::Panel* const laid_out = in.is_panel() ? &in.panel() : nullptr;
  std::vector<std::string> modules;  // the file of each of `module_hosts`
  for (host::ModuleHost* host : module_hosts) modules.push_back(laid_out ? host->path() : in.files()[modules.size()]);
  std::vector<Placed> panel;
  for (const Invocation::Gauge& g : in.gauges_loaded()) panel.push_back({g.host, g.gauge});

  // The steps on each module's host: its gauges driven only as the steps
  // name them, one at a time as the bench takes them.
  std::map<host::ModuleHost*, std::unique_ptr<host::StepRunner>> runners;
  auto runner_of = [&](host::ModuleHost& host) -> host::StepRunner& {
    std::unique_ptr<host::StepRunner>& runner = runners[&host];
    if (!runner) runner = std::make_unique<host::StepRunner>(host);
    return *runner;
  };
  for (Placed& p : panel) p.runner = &runner_of(*p.host);

  std::printf("Guest instructions per call: the module's own code, panel services not counted\n");
  for (const Placed& p : panel) {
    (void)p.runner->run(Step::reload());
    p.host->count_instructions(true);
    p.runner->ensure_started(p.gauge);
    pass_counts(*p.runner, *p.host, p.gauge);
    callback_counts(*p.runner, *p.host, p.gauge);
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
    host::StepRunner& runner = runner_of(*module_hosts[m]);
    for (int r = 0; r < timing.runs; ++r) {
      const auto begin = Clock::now();
      (void)runner.run(Step::reload());
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    }
    std::sort(times.begin(), times.end());
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", times[times.size() / 2]);
    row("", "load " + module.substr(module.find_last_of('/') + 1), text);
  }
  for (const Placed& p : panel) {
    (void)p.runner->run(Step::reload());
    p.host->simulator().set_typical();
    p.runner->ensure_started(p.gauge);
    const Step frame = Step::frame(p.gauge), draw = Step::draw(p.gauge);
    // The log of service calls is emptied after each frame, as every
    // command that runs for long does; kept, it would grow for the whole
    // bench, and its growth be measured instead of the frames.
    row(p.gauge, "frames without drawing", rate(per_second(timing, [&] {
          (void)p.runner->run(frame);
          p.host->clear_calls();
        })));
    row(p.gauge, "frames with drawing", rate(per_second(timing, [&] {
          (void)p.runner->run(frame);
          (void)p.runner->run(draw);
        })));
  }
  // Panels: each panel frame runs and draws every gauge on it, the module's
  // gauges placed again and again for the larger panels.
  std::vector<std::pair<Step, Step>> steps_of;  // each place's frame and draw
  for (const Placed& p : panel) steps_of.emplace_back(Step::frame(p.gauge), Step::draw(p.gauge));
  auto panel_rate = [&](size_t size) {
    return per_second(timing, [&] {
      for (size_t i = 0; i < size; ++i) {
        const Placed& p = panel[i % panel.size()];
        const auto& [frame, draw] = steps_of[i % panel.size()];
        (void)p.runner->run(frame);
        (void)p.runner->run(draw);
      }
    });
  };
  row("panel", "all " + std::to_string(panel.size()) + (panel.size() == 1 ? " gauge" : " gauges") + ", frames with drawing",
      rate(panel_rate(panel.size())));
  for (size_t size : {1, 5, 20})
    row("panel", std::to_string(size) + " gauge" + (size == 1 ? "" : "s") + ", frames with drawing", rate(panel_rate(size)));
  if (laid_out) panel_pictures(*laid_out, panel_file.substr(panel_file.find_last_of('/') + 1), timing);
  return 0;
}

}  // namespace gaugehost
