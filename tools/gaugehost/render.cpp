// gaugehost render MODULE.gau GAUGE ...: starts a gauge with the given
// variables, runs frames and clicks, and draws it to a PNG; with --log it
// also tells what the module did at each step.
#include <iostream>
#include <optional>

#include "host/hex.h"
#include "host/raster.h"
#include "host/records.h"
#include "tools/gaugehost/cli.h"

namespace gaugehost {
namespace {

namespace rec = host::records;

constexpr long long max_frames = 100000;
constexpr long long max_hold = 10000;

struct Click {
  std::string area;  // a number or a name; empty for a face pixel
  long long x = 0, y = 0;
  int hold = 0;
};

// What happens after the first frames, in order, each followed by a frame: a
// click, or (--set) a variable set between clicks.
struct Step {
  std::optional<Click> click;
  std::pair<uint32_t, double> variable;  // when there is no click
};

struct RenderOptions {
  std::string module, gauge, out;
  int frames = 1;
  bool log = false;
  std::vector<Step> steps;
  std::vector<std::pair<uint32_t, double>> variables;  // set before the gauge starts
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
    } else if (arg == "--frames") {
      o.frames = int(parse_integer(option_value(args, i), 0, max_frames, "--frames"));
    } else if (arg == "--hold") {
      pending_hold = int(parse_integer(option_value(args, i), 0, max_hold, "--hold"));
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
      o.steps.push_back({click, {}});
    } else if (arg == "--set") {
      if (pending_hold >= 0) throw UsageError("--hold must be followed by a --click, not --set");
      o.steps.push_back({std::nullopt, parse_variable(option_value(args, i))});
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
    const host::ClickArea& a = areas[n];
    if (click.area == std::to_string(n + 1) || click.area == rec::mouse_rect::cursor_name(a.cursor))
      return a.middle();
    names += " " + std::to_string(n + 1) + (*rec::mouse_rect::cursor_name(a.cursor) ? std::string("=") + rec::mouse_rect::cursor_name(a.cursor) : "");
  }
  throw host::HostError("gauge \"" + gauge + "\" has no click area '" + click.area + "' (it has " +
                        std::to_string(areas.size()) + ":" + names + ")");
}

// One line per call the module made into the service table.
void print_calls(host::PanelHost& host) {
  for (const host::ServiceCall& call : host.calls()) std::cout << "  " << describe_call(host, call) << "\n";
  host.clear_calls();
}

void print_texts(host::PanelHost& host, const std::string& gauge) {
  const auto chain = host.chain(gauge);
  for (size_t i = 0; i < chain.size(); ++i) {
    const uint32_t e = chain[i];
    if (host.read_u32(e + rec::element::type) != rec::element_type::string) continue;
    const bool hidden = host.read_u32(e + rec::element::image_flags) & rec::image_flag::hidden;
    std::cout << "  text of element " << i << ": \"" << host.element_text(gauge, e) << "\""
              << (hidden ? " (hidden, not drawn)" : "") << "\n";
  }
}

}  // namespace

int run_render(const Args& args) {
  const RenderOptions o = parse(args);
  host::PanelHost host;
  load_gauge(host, o.module, o.gauge);
  for (const auto& [id, value] : o.variables) host.set_number(id, value);
  auto step = [&](const std::string& what) {
    if (o.log) {
      std::cout << what << "\n";
      print_calls(host);
    }
  };

  host.start(o.gauge);
  step("start");
  for (int f = 1; f <= o.frames; ++f) {
    host.frame(o.gauge);
    step("frame " + std::to_string(f));
  }
  const auto [face_width, face_height] = host.face_size(o.gauge);
  for (const Step& s : o.steps) {
    if (!s.click) {
      host.set_number(s.variable.first, s.variable.second);
      host.frame(o.gauge);
      step("variable " + std::to_string(s.variable.first) + " set, then a frame");
      continue;
    }
    const Click& click = *s.click;
    const auto [x, y] = click_point(host, o.gauge, click);
    if (x < 0 || y < 0 || x >= face_width || y >= face_height)
      throw UsageError("click " + std::to_string(x) + "," + std::to_string(y) + " lies outside the " +
                       std::to_string(face_width) + " x " + std::to_string(face_height) + " face of \"" + o.gauge +
                       "\"");
    if (!host.click(o.gauge, int(x), int(y), click.hold))
      throw host::HostError("no click area of \"" + o.gauge + "\" at " + std::to_string(x) + "," + std::to_string(y));
    host.frame(o.gauge);
    step("click at " + std::to_string(x) + "," + std::to_string(y) +
         (click.hold ? ", held " + std::to_string(click.hold) + " frames" : "") + ", then a frame");
  }
  const host::Image picture = host.render(o.gauge);
  if (o.log) {
    std::cout << "draw\n";
    print_calls(host);
    print_texts(host, o.gauge);
  }
  std::string error;
  if (!host::raster::write_png(picture, o.out, error)) throw host::HostError(error);
  std::cout << o.out << "\n";
  return 0;
}

}  // namespace gaugehost
