// gaugehost: loads a gauge module in the stand-in panel host and lists its
// gauges, prints a gauge's records, or draws a gauge to a PNG.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "host/panel_host.h"
#include "host/raster.h"
#include "tools/gaugehost/records_table.h"

namespace {

const char* const usage =
    "usage:\n"
    "  gaugehost list    MODULE.gau\n"
    "  gaugehost records MODULE.gau GAUGE\n"
    "  gaugehost render  MODULE.gau GAUGE [-o OUT.png] [--frames N] [--click X,Y | --click AREA]... [ID=VALUE]...\n"
    "\n"
    "  ID=VALUE   sets simulator variable ID before the first frame (e.g. 352=4366);\n"
    "             variables 43 and 52 are stored as integers\n"
    "  --click    clicks face pixel X,Y, or the middle of a click area given by its number\n"
    "             (1 = first) or by what it does: decrement, increment, toggle; each click\n"
    "             is followed by one frame; --hold N keeps the next click held N more frames\n"
    "  --frames N runs N frames (default 1) before the picture is drawn\n";

int fail(const std::string& message) {
  std::cerr << "gaugehost: " << message << "\n";
  return 2;
}

bool parse_int(const std::string& text, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0';
}

bool parse_number(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return errno == 0 && *end == '\0';
}

bool is_integer_variable(uint32_t id) { return id == 43 || id == 52; }

struct Click {
  std::string area;  // a number or a name; empty for a face pixel
  long x = 0, y = 0;
  long hold = 0;
};

// Click areas are named by the cursor the host shows over them.
const char* area_name(int32_t cursor) {
  switch (cursor) {
    case 1: return "increment";
    case 2: return "decrement";
    case 5: return "toggle";
    default: return "";
  }
}

// Finds a click area by number (from 1) or name; null with an error if none.
const host::ClickArea* find_area(const std::vector<host::ClickArea>& areas, const std::string& gauge,
                                 const std::string& wanted, std::string& error) {
  long number = 0;
  if (parse_int(wanted, number)) {
    if (number >= 1 && number <= long(areas.size())) return &areas[number - 1];
  } else {
    for (const auto& area : areas) {
      if (wanted == area_name(area.cursor)) return &area;
    }
  }
  error = "gauge \"" + gauge + "\" has no click area '" + wanted + "' (it has " + std::to_string(areas.size()) +
          " click areas";
  for (const auto& area : areas) error += std::string(" ") + area_name(area.cursor);
  error += ")";
  return nullptr;
}

bool check_gauge(host::PanelHost& host, const std::string& gauge, std::string& error) {
  if (host.gauge_header(gauge) != 0) return true;
  error = "no gauge \"" + gauge + "\" in " + host.path() + " (it has:";
  for (const auto& name : host.gauge_names()) error += " " + name;
  error += ")";
  return false;
}

int run_render(const std::vector<std::string>& args) {
  if (args.size() < 2) return fail(std::string("render needs MODULE.gau and GAUGE\n") + usage);
  const std::string module = args[0], gauge = args[1];
  std::string out = gauge + ".png";
  long frames = 1;
  std::vector<Click> clicks;
  std::vector<std::pair<uint32_t, double>> variables;
  long pending_hold = 0;

  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto next = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
    if (arg == "-o") {
      const std::string* value = next();
      if (!value) return fail("-o needs a file name");
      out = *value;
    } else if (arg == "--frames") {
      const std::string* value = next();
      if (!value || !parse_int(*value, frames) || frames < 0 || frames > 100000)
        return fail("--frames needs a count from 0 to 100000");
    } else if (arg == "--hold") {
      const std::string* value = next();
      if (!value || !parse_int(*value, pending_hold) || pending_hold < 0 || pending_hold > 10000)
        return fail("--hold needs a frame count from 0 to 10000");
    } else if (arg == "--click") {
      const std::string* value = next();
      if (!value) return fail("--click needs X,Y or a click area");
      Click click;
      click.hold = pending_hold;
      pending_hold = 0;
      const size_t comma = value->find(',');
      if (comma == std::string::npos) {
        click.area = *value;
      } else if (!parse_int(value->substr(0, comma), click.x) || !parse_int(value->substr(comma + 1), click.y)) {
        return fail("bad click '" + *value + "': expected X,Y in face pixels");
      }
      clicks.push_back(click);
    } else {
      const size_t equals = arg.find('=');
      long id = 0;
      double value = 0;
      if (equals == std::string::npos || !parse_int(arg.substr(0, equals), id) || id <= 0 || id > 0xFFFFFFFFL ||
          !parse_number(arg.substr(equals + 1), value)) {
        return fail("bad variable '" + arg + "': expected ID=NUMBER, e.g. 352=4366");
      }
      variables.emplace_back(uint32_t(id), value);
    }
  }

  host::PanelHost host;
  std::string error;
  if (!host.load(module, error) || !check_gauge(host, gauge, error)) return fail(error);
  for (const auto& [id, value] : variables) {
    if (is_integer_variable(id)) {
      host.set_integer(id, int32_t(value));
    } else {
      host.set_number(id, value);
    }
  }
  host.start(gauge);
  host.frame(gauge);
  for (const Click& click : clicks) {
    long x = click.x, y = click.y;
    if (!click.area.empty()) {
      const auto areas = host.click_areas(gauge);
      const host::ClickArea* area = find_area(areas, gauge, click.area, error);
      if (!area) return fail(error);
      x = area->x + area->width / 2;
      y = area->y + area->height / 2;
    }
    if (!host.click(gauge, int(x), int(y), int(click.hold)))
      return fail("no click area of \"" + gauge + "\" at " + std::to_string(x) + "," + std::to_string(y));
    host.frame(gauge);
  }
  for (long f = 1; f < frames; ++f) host.frame(gauge);
  if (auto trap = host.trapped_offset())
    return fail("the module called a panel service the host does not serve (offset " + std::to_string(*trap) + ")");
  const host::Image picture = host.render(gauge);
  if (!host::raster::write_png(picture, out, error)) return fail(error);
  std::cout << out << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "-h" || args[0] == "--help") {
    std::cout << usage;
    return args.empty() ? 2 : 0;
  }
  const std::string& command = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "render") return run_render(rest);

  if (command == "list" || command == "records") {
    const size_t needed = command == "list" ? 1 : 2;
    if (rest.size() != needed) return fail(command + " needs " + (needed == 1 ? "MODULE.gau" : "MODULE.gau and GAUGE") + "\n" + usage);
    host::PanelHost host;
    std::string error;
    if (!host.load(rest[0], error)) return fail(error);
    if (command == "list") {
      for (const auto& name : host.gauge_names()) {
        std::cout << name << "  version " << host.gauge_version(name) << "\n";
      }
      return 0;
    }
    if (!check_gauge(host, rest[1], error)) return fail(error);
    host.start(rest[1]);
    print_records(host, rest[1], std::cout);
    return 0;
  }
  return fail("unknown command '" + command + "'\n" + usage);
}
