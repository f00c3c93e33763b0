#include "host/panel/modules_side_by_side.h"

#include <algorithm>

namespace host {
namespace {

constexpr int margin = 8;          // around the panel and between gauges
constexpr int row_width = 1200;    // a row wraps before it grows wider
constexpr uint32_t background = 0x1C1C1C;

struct Place {
  std::string module, gauge;
  int x, y;
};

}  // namespace

std::unique_ptr<Panel> modules_side_by_side(const std::vector<std::string>& modules) {
  // The faces' sizes are known once the modules are loaded, and the panel's
  // size is fixed when it is made: a first panel loads them to lay out the
  // second.
  std::vector<Place> places;
  int width = 0, height = 0;
  {
    Panel layout(0, 0);
    int x = margin, y = margin, row_height = 0;
    for (const std::string& module : modules) {
      ModuleHost& host = layout.load(module);
      for (const std::string& gauge : host.gauge_names()) {
        const auto [face_width, face_height] = host.face_size(gauge);
        if (x > margin && x + face_width + margin > row_width) {
          x = margin;
          y += row_height + margin;
          row_height = 0;
        }
        places.push_back({module, gauge, x, y});
        x += std::max(face_width, 1) + margin;
        row_height = std::max(row_height, face_height);
        width = std::max(width, x);
        height = std::max(height, y + row_height + margin);
      }
    }
  }
  auto panel = std::make_unique<Panel>(std::max(width, 2 * margin), std::max(height, 2 * margin), background);
  for (const Place& p : places) panel->place(p.module, p.gauge, p.x, p.y);
  return panel;
}

}  // namespace host
