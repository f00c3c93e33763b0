// gaugehost render MODULE.gau GAUGE ...: starts a gauge with the given
// variables, runs frames, clicks and the steps of a file, and draws it to a
// PNG; with --log it also tells what the module did at each step. The
// options compile to steps of the one step language, run as a soak or the
// live bench runs them.
#include <iostream>
#include <optional>

#include "host/raster.h"
#include "host/step_runner.h"
#include "host/steps.h"
#include "tools/gaugehost/cli.h"

namespace gaugehost {
namespace {

namespace rec = host::records;

constexpr long long max_frames = 100000;

// A click as the options give it: a face pixel, or a click area by number
// or by what it does, resolved once the module is loaded.
struct Click {
  std::string area;  // empty for a face pixel
  long long x = 0, y = 0;
  int hold = 0;
};

// What happens after the first frames, in order: a click or a variable set,
// each followed by a frame.
struct Action {
  std::optional<Click> click;
  std::pair<uint32_t, double> variable;  // when there is no click
};

struct RenderOptions {
  std::string module, gauge, out, steps_file;
  std::optional<int> frames;
  bool log = false;
  std::vector<std::pair<uint32_t, double>> variables;  // set before the gauge starts
  std::vector<Action> actions;
};

RenderOptions parse(const Args& args) {
  if (args.size() < 2) throw UsageError("render needs MODULE.gau and GAUGE");
  RenderOptions o;
  o.module = args[0];
  o.gauge = args[1];
  o.out = args[1] + ".png";
  int pending_hold = -1;  // the --hold waiting for its --click, or -1
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-o") {
      o.out = option_value(args, i);
    } else if (arg == "--log") {
      o.log = true;
    } else if (arg == "--steps") {
      o.steps_file = option_value(args, i);
    } else if (arg == "--frames") {
      o.frames = int(parse_integer(option_value(args, i), 0, max_frames, "--frames"));
    } else if (arg == "--hold") {
      pending_hold = int(parse_integer(option_value(args, i), 0, host::max_step_hold, "--hold"));
    } else if (arg == "--click") {
      const std::string& where = option_value(args, i);
      Click click;
      click.hold = pending_hold < 0 ? 0 : pending_hold;
      pending_hold = -1;
      const size_t comma = where.find(',');
      if (comma == std::string::npos) {
        click.area = where;
      } else {
        click.x = parse_integer(where.substr(0, comma), INT32_MIN, INT32_MAX, "click x in '" + where + "'");
        click.y = parse_integer(where.substr(comma + 1), INT32_MIN, INT32_MAX, "click y in '" + where + "'");
      }
      o.actions.push_back({click, {}});
    } else if (arg == "--set") {
      if (pending_hold >= 0) throw UsageError("--hold must be followed by a --click, not --set");
      o.actions.push_back({std::nullopt, parse_variable(option_value(args, i))});
    } else if (arg.starts_with("-") && arg.find('=') == std::string::npos) {
      throw UsageError("unknown option '" + arg + "'");
    } else {
      o.variables.push_back(parse_variable(arg));
    }
  }
  if (pending_hold >= 0) throw UsageError("--hold " + std::to_string(pending_hold) + " is not followed by a --click");
  return o;
}

// The face pixel a click names: its own X,Y, or the middle of the named area.
std::pair<long long, long long> click_point(host::PanelHost& host, const std::string& gauge, const Click& click) {
  if (click.area.empty()) return {click.x, click.y};
  const auto areas = host.click_areas(gauge);
  std::string names;
  for (size_t n = 0; n < areas.size(); ++n) {
    const char* does = rec::mouse_rect::cursor_name(areas[n].cursor);
    if (click.area == std::to_string(n + 1) || click.area == does) return areas[n].middle();
    // Appended piece by piece: GCC 12 sees overlapping copies in a chain of
    // string additions here (-Wrestrict, a false positive).
    names.append(" ").append(std::to_string(n + 1));
    if (*does) names.append("=").append(does);
  }
  throw ToolError(host.path() + ": gauge \"" + gauge + "\" has no click area '" + click.area + "' (it has " +
                        std::to_string(areas.size()) + ":" + names + ")");
}

// The options before any click as steps: the variables, the file's steps,
// then the first frames (1 unless --frames or a steps file says otherwise).
std::vector<host::Step> first_steps(const RenderOptions& o) {
  std::vector<host::Step> steps;
  for (const auto& [id, value] : o.variables) steps.push_back(host::Step::set_number(id, value));
  if (!o.steps_file.empty()) {
    const std::vector<host::Step> file = host::read_steps_file(o.steps_file);
    steps.insert(steps.end(), file.begin(), file.end());
  }
  steps.insert(steps.end(), size_t(o.frames.value_or(o.steps_file.empty() ? 1 : 0)), host::Step::frame(o.gauge));
  return steps;
}

// The clicks and sets as steps, each followed by a frame. Click areas are
// looked up in the started gauge: a version-610 gauge hands them over when
// it installs.
std::vector<host::Step> action_steps(const RenderOptions& o, host::PanelHost& host) {
  std::vector<host::Step> steps;
  if (o.actions.empty()) return steps;
  const auto [face_width, face_height] = host.face_size(o.gauge);
  for (const Action& a : o.actions) {
    if (!a.click) {
      steps.push_back(host::Step::set_number(a.variable.first, a.variable.second));
    } else {
      const auto [x, y] = click_point(host, o.gauge, *a.click);
      if (x < 0 || y < 0 || x >= face_width || y >= face_height)
        throw UsageError("click " + std::to_string(x) + "," + std::to_string(y) + " lies outside the " +
                         std::to_string(face_width) + " x " + std::to_string(face_height) + " face of \"" +
                         o.gauge + "\"");
      steps.push_back(host::Step::click(o.gauge, int(x), int(y), a.click->hold));
    }
    steps.push_back(host::Step::frame(o.gauge));
  }
  return steps;
}

// One line per call the module made into the service table.
void print_calls(host::PanelHost& host) {
  for (const host::ServiceCall& call : host.calls()) std::cout << "  " << describe_call(host, call) << "\n";
  host.clear_calls();
}

void print_texts(host::PanelHost& host, const std::string& gauge) {
  const auto chain = host.chain(gauge);
  for (size_t i = 0; i < chain.size(); ++i) {
    const host::ElementRecord e = host.records().element(chain[i]);
    if (e.type != rec::element_type::string) continue;
    std::cout << "  text of element " << i << ": \"" << host.element_text(gauge, e.address) << "\""
              << (e.hidden() ? " (hidden, not drawn)" : "") << "\n";
  }
}

// With --log: what happened, then the calls the module made meanwhile.
void log(host::PanelHost& host, const RenderOptions& o, const std::string& what) {
  if (!o.log) return;
  std::cout << what << "\n";
  print_calls(host);
}

// Starts the gauge the first time, logged as its own step.
void start(host::PanelHost& host, host::StepRunner& runner, const RenderOptions& o) {
  if (runner.started(o.gauge)) return;
  runner.ensure_started(o.gauge);
  log(host, o, "start " + o.gauge);
}

}  // namespace

int run_render(const Args& args) {
  const RenderOptions o = parse(args);
  host::PanelHost host;
  load_gauge(host, o.module, o.gauge);
  host.clear_calls();
  host::StepRunner runner(host);
  // A click of a steps file that misses every click area does nothing, as
  // on a panel; a --click that misses is a mistake.
  auto run = [&](const std::vector<host::Step>& steps, bool clicks_must_hit) {
    for (const host::Step& s : steps) {
      // The gauge starts once the variables before its first step are set.
      if (s.kind != host::Step::Kind::set && s.kind != host::Step::Kind::reload) start(host, runner, o);
      if (!runner.run(s) && clicks_must_hit)
        throw ToolError(host.path() + ": no click area of \"" + s.gauge + "\" at " + std::to_string(s.x) + "," +
                              std::to_string(s.y));
      log(host, o, host::print_step(s));
    }
  };
  run(first_steps(o), false);
  start(host, runner, o);
  run(action_steps(o, host), true);
  const host::Image picture = host.render(o.gauge);
  log(host, o, "draw " + o.gauge);
  if (o.log) print_texts(host, o.gauge);
  std::string error;
  if (!host::raster::write_png(picture, o.out, error)) throw host::HostError(error);
  std::cout << o.out << "\n";
  return 0;
}

}  // namespace gaugehost
