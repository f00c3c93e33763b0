/*
 * Lays out the gauges of several modules in rows and delivers the result either as a live panel or
 * as panel file text. Both functions take their positions from layout_of, so the two agree. Laying
 * out loads the modules once just to measure the faces; the live panel then loads them again for
 * itself.
 */
#include "host/panel/modules_side_by_side.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "host/panel/panel_file_edit.h"

namespace host {
namespace {

constexpr int margin = 8;          // around the panel and between gauges
constexpr int row_width = 1200;    // a row wraps before it grows wider
constexpr uint32_t background = 0x1C1C1C;

struct Place {
  std::string module, gauge;
  int x, y;
};

struct Layout {
  std::vector<Place> places;
  int width = 0, height = 0;
};

// The faces' sizes are known once the modules are loaded, and a panel's
// size is fixed when it is made: a first panel loads them to lay out the
// panel.
Layout layout_of(const std::vector<std::string>& modules) {
  Layout out;
  std::vector<Place>& places = out.places;
  int& width = out.width;
  int& height = out.height;
  {
    // This panel exists only to measure, and the enclosing block ends it together with its loads
    // before the layout is returned.
    Panel layout(0, 0);
    int x = margin, y = margin, row_height = 0;
    for (const std::string& module : modules) {
      ModuleHost& host = layout.load(module);
      for (const std::string& gauge : host.gauge_names()) {
        const auto [face_width, face_height] = host.face_size(gauge);
        // Faces 500 wide land at x 8 and 516; the third would need 1024 + 500 + 8 = 1532, so it
        // wraps. Requiring x > margin lets a face wider than the row stand alone instead of
        // wrapping from an empty row.
        if (x > margin && x + face_width + margin > row_width) {
          x = margin;
          y += row_height + margin;
          row_height = 0;
        }
        places.push_back({module, gauge, x, y});
        // A gauge with no face still advances by 1 plus the margin, so no two gauges in a row
        // share a position.
        x += std::max(face_width, 1) + margin;
        row_height = std::max(row_height, face_height);
        // x already includes the right margin.
        width = std::max(width, x);
        height = std::max(height, y + row_height + margin);
      }
    }
  }
  // With no gauges at all the panel is still 16 x 16.
  width = std::max(width, 2 * margin);
  height = std::max(height, 2 * margin);
  return out;
}

}  // namespace

std::unique_ptr<Panel> modules_side_by_side(const std::vector<std::string>& modules) {
  const Layout layout = layout_of(modules);
  auto panel = std::make_unique<Panel>(layout.width, layout.height, background);
  for (const Place& p : layout.places) panel->place(p.module, p.gauge, p.x, p.y);
  return panel;
}

std::string modules_side_by_side_file(const std::vector<std::string>& modules, const std::string& path) {
  namespace fs = std::filesystem;
  const Layout layout = layout_of(modules);
  // Room for the hash sign, six digits and the terminating zero.
  char colour[8];
  std::snprintf(colour, sizeof colour, "#%06x", unsigned(background));
  std::string text = "# The gauges of the modules side by side, each at its face's own size.\n"
                     "size = [" + std::to_string(layout.width) + ", " + std::to_string(layout.height) + "]\n"
                     "background = \"" + colour + "\"\n";
  const fs::path folder = fs::absolute(path).parent_path();
  std::vector<PanelEdit> gauges;
  for (const Place& p : layout.places) {
    const fs::path module = fs::absolute(p.module).lexically_normal();
    // Purely textual, without touching the disk: a module in /a/gauges seen from /a/panels becomes
    // ../gauges/ and its name. The result is empty when no relative path exists, such as across
    // Windows drives, and the absolute path is written instead.
    const fs::path relative = module.lexically_relative(folder);
    gauges.push_back(AddGauge{(relative.empty() ? module : relative).generic_string(), p.gauge, p.x, p.y, {}});
  }
  return edit_panel_file(text, path, gauges);
}

}  // namespace host
