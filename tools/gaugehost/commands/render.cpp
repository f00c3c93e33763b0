// gaugehost render MODULE.gau GAUGE ... | PANEL.toml ...: starts a gauge
// (or a panel's gauges) with the given variables, runs frames, clicks and the
// steps of a file, and draws it to a PNG; with --log it also tells what the
// modules did at each step. The options compile to steps of the one step
// language, run as `play`, a soak or the live bench runs them.
#include <filesystem>
#include <iostream>
#include <optional>

#include "host/base/printable.h"
#include "host/base/rect.h"
#include "host/panel/panel_file.h"
#include "host/draw/raster.h"
#include "host/steps/step_language.h"
#include "tools/gaugehost/commands/commands.h"
#include "tools/gaugehost/common/cli.h"
#include "tools/gaugehost/common/stage.h"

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

// The options as the dispatcher read them, in order: clicks and sets are
// actions in the order given, each --hold belonging to the next --click.
RenderOptions parse_render(const Invocation& in) {
  RenderOptions o;
  o.module = in.file();
  o.gauge = in.gauge();
  o.out = (in.is_panel() ? std::filesystem::path(in.file()).stem().string() : in.gauge()) + ".png";
  o.variables = in.variables();
  int pending_hold = -1;  // the --hold waiting for its --click, or -1
  for (const auto& [arg, value] : in.options()) {
    if (arg == "-o") {
      o.out = value;
    } else if (arg == "--log") {
      o.log = true;
    } else if (arg == "--steps") {
      o.steps_file = value;
    } else if (arg == "--frames") {
      o.frames = int(std::stoll(value));
    } else if (arg == "--hold") {
      pending_hold = int(std::stoll(value));
    } else if (arg == "--click") {
      const std::string& where = value;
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
      o.actions.push_back({std::nullopt, parse_variable(value)});
    }
  }
  if (pending_hold >= 0) throw UsageError("--hold " + std::to_string(pending_hold) + " is not followed by a --click");
  return o;
}

// The face pixel a click names: its own X,Y, or the middle of the named area.
std::pair<long long, long long> click_point(host::ModuleHost& host, const std::string& gauge, const Click& click) {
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

// A --click on a panel: the panel pixel's gauge, at its face pixel.
host::Step panel_click(Stage& stage, const Click& click) {
  if (!click.area.empty())
    throw UsageError("on a panel, --click takes a panel pixel X,Y, not '" + click.area + "'");
  const std::string where = std::to_string(click.x) + "," + std::to_string(click.y);
  if (click.x < INT32_MIN || click.x > INT32_MAX || click.y < INT32_MIN || click.y > INT32_MAX)
    throw UsageError("click " + where + " lies outside the panel");
  const host::Panel::Placed* placed = stage.panel().gauge_at(int(click.x), int(click.y));
  if (!placed) throw ToolError("no gauge at " + where + " on the panel");
  const auto [x, y] = host::Panel::face_point(*placed, int(click.x), int(click.y));
  return host::Step::click(placed->gauge, x, y, click.hold);
}

// A --click on one gauge: its face pixel, which must be on its face.
host::Step gauge_click(Stage& stage, const std::string& gauge, const Click& click) {
  host::ModuleHost& host = stage.host();
  const auto [face_width, face_height] = host.face_size(gauge);
  const auto [x, y] = click_point(host, gauge, click);
  if (!host::Rect{0, 0, face_width, face_height}.contains(x, y))
    throw UsageError("click " + std::to_string(x) + "," + std::to_string(y) + " lies outside the " +
                     std::to_string(face_width) + " x " + std::to_string(face_height) + " face of \"" + gauge +
                     "\"");
  return host::Step::click(gauge, int(x), int(y), click.hold);
}

// The options before any click as steps: the variables, the file's steps,
// then the first frames (1 unless --frames or a steps file says otherwise).
std::vector<host::Step> first_steps(const RenderOptions& o, Stage& stage) {
  std::vector<host::Step> steps;
  for (const auto& [id, value] : o.variables) steps.push_back(host::Step::set_number(id, value));
  if (!o.steps_file.empty()) {
    const std::vector<host::Step> file = stage.read_steps(o.steps_file);
    steps.insert(steps.end(), file.begin(), file.end());
  }
  steps.insert(steps.end(), size_t(o.frames.value_or(o.steps_file.empty() ? 1 : 0)), stage.frame_step());
  return steps;
}

// The clicks and sets as steps, each followed by a frame. Click areas are
// looked up in the started gauge: a version-610 gauge hands them over when
// it installs.
std::vector<host::Step> action_steps(const RenderOptions& o, Stage& stage) {
  std::vector<host::Step> steps;
  for (const Action& a : o.actions) {
    if (!a.click) {
      steps.push_back(host::Step::set_number(a.variable.first, a.variable.second));
    } else {
      steps.push_back(stage.is_panel() ? panel_click(stage, *a.click) : gauge_click(stage, o.gauge, *a.click));
    }
    steps.push_back(stage.frame_step());
  }
  return steps;
}

// One line per call a module made into the service table; on a panel, each
// after its module's name.
void print_calls(Stage& stage) {
  const std::vector<host::ModuleHost*> hosts = stage.panel().hosts();
  for (host::ModuleHost* host : hosts) {
    for (const host::ServiceCall& call : host->calls())
      std::cout << "  " << (stage.is_panel() ? host::printable(host->path()) + ": " : "") << describe_call(*host, call) << "\n";
    host->clear_calls();
  }
}

void print_texts(Stage& stage) {
  for (const std::string& gauge : stage.runner().started()) {
    host::ModuleHost& host = *stage.panel().gauge(gauge).host;
    const auto chain = host.chain(gauge);
    for (size_t i = 0; i < chain.size(); ++i) {
      const host::ElementRecord e = host.records().element(chain[i]);
      if (e.type != rec::element_type::string) continue;
      std::cout << "  text of " << (stage.is_panel() ? gauge + " " : "") << "element " << i << ": \""
                << host.element_text(gauge, e.address) << "\"" << (e.hidden() ? " (hidden, not drawn)" : "") << "\n";
    }
  }
}

// With --log: what happened, then the calls the modules made meanwhile.
void log(Stage& stage, const RenderOptions& o, const std::string& what) {
  if (!o.log) return;
  std::cout << what << "\n";
  print_calls(stage);
}

}  // namespace

const Option render_options[] = {
    {"-o", "OUT.png"},
    {"--log"},
    {"--steps", "FILE"},
    {"--frames", "N", 0, max_frames},
    {"--hold", "N", 0, host::max_step_hold},
    {"--click", "X,Y|AREA"},
    {"--set", "ID=VALUE"},
    {},
};

const Command render_command = {
    "render", cmd_render, takes::module | takes::gauge | takes::panel | takes::variables, render_options,
    "MODULE.gau and GAUGE, or PANEL.toml", nullptr,
    "MODULE.gau GAUGE | PANEL.toml  [ID=VALUE]... [--steps FILE] [--frames N]\n"
    "[--hold N] [--click X,Y|AREA]... [--set ID=VALUE]... [-o OUT.png] [--log]",
    "starts the gauge (or the panel), runs frames and clicks, and draws it\n"
    "to a PNG"};

int cmd_render(const Args& args) { return run_command(render_command, args); }

int cmd_render(Invocation& in) {
  const RenderOptions o = parse_render(in);
  Stage* const stage = &in.stage();
  stage->keep_calls(o.log);
  // The gauges start by the step runner's rule: once the variables before
  // the first step that runs a gauge are set.
  auto log_start = [&](const std::vector<std::string>& started) {
    std::string names;
    for (const std::string& gauge : started) names += " " + gauge;
    if (!started.empty()) log(*stage, o, "start" + names);
  };
  // A click of a steps file that misses every click area does nothing, as
  // on a panel; a --click that misses is a mistake.
  auto run = [&](const std::vector<host::Step>& steps, bool clicks_must_hit) {
    for (const host::Step& s : steps) {
      log_start(stage->start_for(s));
      if (!stage->run(s) && clicks_must_hit)
        throw ToolError(o.module + ": no click area of \"" + s.gauge + "\" at " + std::to_string(s.x) + "," +
                        std::to_string(s.y));
      log(*stage, o, host::print_step(s));
    }
  };
  run(first_steps(o, *stage), false);
  log_start(stage->start());
  run(action_steps(o, *stage), true);
  const host::Image picture = stage->picture();
  log(*stage, o, stage->is_panel() ? "draw the panel" : "draw " + o.gauge);
  if (o.log) print_texts(*stage);
  std::string error;
  if (!host::raster::write_png(picture, o.out, error)) throw host::HostError(error);
  std::cout << host::printable(o.out) << "\n";
  return 0;
}

}  // namespace gaugehost
