#include "host/draw/gauge_scene.h"

#include <algorithm>
#include <cmath>

#include "host/draw/calibration.h"
#include "host/module/gauge_calls.h"
#include "host/base/hex.h"
#include "host/base/host_error.h"
#include "host/module/module_instance.h"
#include "host/draw/raster.h"
#include "host/records/record_offsets.h"
#include "host/sim/simulator.h"
#include "host/base/to_int32.h"

namespace host {
namespace {

namespace rec = records;

// Windows colour (0x00BBGGRR) to an Image colour (0x00RRGGBB).
uint32_t from_colorref(uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// A position moved by an offset in pixels, rounded to whole pixels by the one
// conversion (a NaN offset is none, a huge one saturates) and added without
// overflow; the sum saturates too, far outside any picture.
int moved(int position, double offset) {
  const int64_t sum = int64_t(position) + to_int32(std::round(offset));
  return int(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

const Image& bitmap(ModuleInstance& module, const std::string& gauge, const ElementRecord& e) {
  const Image* image = module.element_bitmap(e.address, gauge);
  if (!image) throw HostError(gauge, "drawing element at " + hex(e.address), "it names no bitmap");
  return *image;
}

// The element as drawn, or false for a type the host does not draw.
bool read_element(ModuleInstance& module, const std::string& gauge, const ElementRecord& e, DrawnElement& d) {
  const RecordView& records = module.records();
  using Kind = DrawnElement::Kind;
  switch (e.type) {
    case rec::element_type::static_image:
    case rec::element_type::icon:
      d.kind = e.type == rec::element_type::static_image ? Kind::image : Kind::icon;
      d.bitmap = &bitmap(module, gauge, e);
      d.x = e.x;
      d.y = e.y;
      return true;
    case rec::element_type::string: {
      d.kind = Kind::text;
      d.text = element_text(module, gauge, e.address);
      const StringRecord s = records.string(e.address);
      d.x = e.x;
      d.y = e.y;
      d.box_width = s.box_width;
      d.box_height = s.box_height;
      d.colour = from_colorref(s.colour);
      return true;
    }
    case rec::element_type::needle: {
      d.kind = Kind::turned;
      d.bitmap = &bitmap(module, gauge, e);
      const double value = needle_value(module, gauge, e.address);
      d.src_x = e.pivot_x;
      d.src_y = e.pivot_y;
      d.face_x = e.x;
      d.face_y = e.y;
      const std::vector<CalibrationPointRecord> table = records.calibration(records.needle(e.address));
      if (table.empty()) {
        // Stored pointing up, turned clockwise by the value in degrees.
        d.angle = value;
        return true;
      }
      std::vector<raster::CalibrationPoint> points;
      points.reserve(table.size());
      for (const CalibrationPointRecord& p : table) points.push_back({p.x, p.y, p.value});
      d.angle = raster::table_direction(points, e.x, e.y, value);
      return true;
    }
    case rec::element_type::slider: {
      d.kind = Kind::icon;
      d.bitmap = &bitmap(module, gauge, e);
      const SliderRecord s = records.slider(e.address);
      const double dx = source_value(module, gauge, e.address, s.x) * s.x.scale;
      const double dy = source_value(module, gauge, e.address, s.y) * s.y.scale;
      d.x = moved(e.x, dx);
      d.y = moved(e.y, dy);
      return true;
    }
    case rec::element_type::sprite: {
      d.kind = Kind::turned;
      d.bitmap = &bitmap(module, gauge, e);
      const SpriteRecord s = records.sprite(e.address);
      const double degrees = source_value(module, gauge, e.address, s.rotation) * s.rotation.scale;
      // Turned counter-clockwise about the face point (pivot x, pivot y).
      // The difference is taken in doubles: in 32-bit integers it can overflow.
      d.src_x = double(e.pivot_x) - e.x;
      d.src_y = double(e.pivot_y) - e.y;
      d.face_x = e.pivot_x;
      d.face_y = e.pivot_y;
      d.angle = -degrees;
      return true;
    }
    default: return false;
  }
}

}  // namespace

GaugeScene gauge_scene(ModuleInstance& module, const Simulator& simulator, const std::string& gauge) {
  const uint32_t header = module.require_gauge(gauge);
  const uint32_t root = module.records().root(header);
  if (!root) throw HostError(gauge, "drawing", "the gauge has no root element");
  GaugeScene inputs;
  inputs.face = module.element_bitmap(root, gauge);
  if (!inputs.face) throw HostError(gauge, "drawing", "the root element names no bitmap");
  const std::vector<uint32_t> chain = module.records().chain(root);
  refresh_element_vars(module, chain);
  const bool lights = panel_lights_on(simulator.variables());
  inputs.elements.reserve(chain.size());
  for (size_t i = 0; i < chain.size(); ++i) {
    const ElementRecord e = module.records().element(chain[i]);
    if (e.hidden()) continue;
    DrawnElement d;
    d.index = i;
    d.address = e.address;
    d.brightness = element_brightness(lights, e.luminous());
    if (read_element(module, gauge, e, d)) inputs.elements.push_back(std::move(d));
  }
  return inputs;
}

}  // namespace host
