#include "host/renderer.h"

#include <algorithm>
#include <cmath>

#include "frame/convert.h"
#include "host/gauge_life.h"
#include "host/hex.h"
#include "host/host_error.h"
#include "host/module_instance.h"
#include "host/raster.h"
#include "host/records.h"
#include "host/variable_store.h"

namespace host {
namespace {

namespace rec = records;

constexpr uint32_t max_points = 256;

// Windows colour (0x00BBGGRR) to an Image colour (0x00RRGGBB).
uint32_t from_colorref(uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// A position moved by an offset in pixels, rounded to whole pixels by the one
// conversion (a NaN offset is none, a huge one saturates) and added without
// overflow; the sum saturates too, far outside any picture.
int moved(int position, double offset) {
  const int64_t sum = int64_t(position) + truncate_to_int32(std::round(offset));
  return int(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

// One element's place on the face, as every kind reads it.
struct Placement {
  uint32_t type;
  int x, y, pivot_x, pivot_y;
  float brightness;
};

class GaugeDrawing {
 public:
  GaugeDrawing(ModuleInstance& module, const std::string& gauge, Image& canvas, bool lights, RenderCache& cache)
      : module_(module), emu_(module.emu()), gauge_(gauge), canvas_(canvas), lights_(lights), cache_(cache) {}

  void draw(uint32_t e, size_t index) {
    const uint32_t flags = emu_.u32(e + rec::element::image_flags);
    if (flags & rec::image_flag::hidden) return;
    const Placement at{emu_.u32(e + rec::element::type),
                       emu_.s32(e + rec::element::x),
                       emu_.s32(e + rec::element::y),
                       emu_.s32(e + rec::element::pivot_x),
                       emu_.s32(e + rec::element::pivot_y),
                       lights_ && !(flags & rec::image_flag::luminous) ? raster::dimmed : 1.0f};
    switch (at.type) {
      case rec::element_type::string: return draw_string(e, index, at);
      case rec::element_type::static_image: return raster::blit(canvas_, bitmap(e), at.x, at.y, true, at.brightness);
      case rec::element_type::icon: return raster::blit(canvas_, bitmap(e), at.x, at.y, false, at.brightness);
      case rec::element_type::needle: return draw_needle(e, at);
      case rec::element_type::slider: return draw_slider(e, at);
      case rec::element_type::sprite: return draw_sprite(e, at);
      default: return;  // a type the host does not draw
    }
  }

 private:
  const Image& bitmap(uint32_t e) {
    const Image* image = module_.element_bitmap(e, gauge_);
    if (!image) throw HostError(gauge_, "drawing element at " + hex(e), "it names no bitmap");
    return *image;
  }

  void draw_string(uint32_t e, size_t index, const Placement& at) {
    const std::string text = element_text(module_, gauge_, e);
    std::string error;
    if (!raster::draw_text(canvas_, text, at.x, at.y, emu_.s32(e + rec::string::box_width),
                           emu_.s32(e + rec::string::box_height), from_colorref(emu_.u32(e + rec::string::colours[0])),
                           at.brightness, error))
      throw HostError(gauge_, "drawing element " + std::to_string(index), error);
  }

  void draw_needle(uint32_t e, const Placement& at) {
    const Image& image = bitmap(e);
    const double value = needle_value(module_, gauge_, e);
    const uint32_t table = emu_.u32(e + rec::needle::table);
    const uint32_t count = std::min(emu_.u32(e + rec::needle::point_count), max_points);
    if (table == 0 || count == 0) {
      // Stored pointing up, turned clockwise by the value in degrees.
      raster::blend(canvas_, cache_.turned(e, image, at.pivot_x, at.pivot_y, at.x, at.y, value, canvas_), at.brightness);
      return;
    }
    std::vector<raster::CalibrationPoint> points(count);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t point = table + rec::calibration_point::size * i;
      points[i] = {emu_.s32(point + rec::calibration_point::x), emu_.s32(point + rec::calibration_point::y),
                   emu_.f64(point + rec::calibration_point::value)};
    }
    const double direction = raster::table_direction(points, at.x, at.y, value);
    raster::blend(canvas_, cache_.turned(e, image, at.pivot_x, at.pivot_y, at.x, at.y, direction, canvas_),
                  at.brightness);
  }

  void draw_slider(uint32_t e, const Placement& at) {
    const Image& image = bitmap(e);
    const double dx = variable_value(module_, gauge_, e, rec::slider::x_source, rec::slider::x_callback) *
                      emu_.f64(e + rec::slider::x_scale);
    const double dy = variable_value(module_, gauge_, e, rec::slider::y_source, rec::slider::y_callback) *
                      emu_.f64(e + rec::slider::y_scale);
    raster::blit(canvas_, image, moved(at.x, dx), moved(at.y, dy), false, at.brightness);
  }

  void draw_sprite(uint32_t e, const Placement& at) {
    const Image& image = bitmap(e);
    const double degrees =
        variable_value(module_, gauge_, e, rec::sprite::rotation_source, rec::sprite::rotation_callback) *
        emu_.f64(e + rec::sprite::rotation_scale);
    // Turned counter-clockwise about the face point (pivot x, pivot y).
    // The difference is taken in doubles: in 32-bit integers it can overflow.
    raster::blend(canvas_,
                  cache_.turned(e, image, double(at.pivot_x) - at.x, double(at.pivot_y) - at.y, at.pivot_x,
                                at.pivot_y, -degrees, canvas_),
                  at.brightness);
  }

  ModuleInstance& module_;
  const Emulator& emu_;
  const std::string& gauge_;
  Image& canvas_;
  bool lights_;
  RenderCache& cache_;
};

}  // namespace

const raster::Turned& RenderCache::turned(uint32_t element, const Image& src, double src_x, double src_y,
                                          double face_x, double face_y, double angle, const Image& face) {
  Entry& e = entries_[element];
  if (e.src != &src || e.src_x != src_x || e.src_y != src_y || e.face_x != face_x || e.face_y != face_y ||
      e.angle != angle || e.width != face.width || e.height != face.height) {
    e = {&src, src_x, src_y, face_x, face_y, angle, face.width, face.height,
         raster::turn(src, src_x, src_y, face_x, face_y, angle, face.width, face.height)};
  }
  return e.turned;
}

Image render_gauge(ModuleInstance& module, const VariableStore& store, const std::string& gauge, RenderCache& cache) {
  const uint32_t root = module.root_element(module.require_gauge(gauge));
  if (!root) throw HostError(gauge, "drawing", "the gauge has no root element");
  const Image* face = module.element_bitmap(root, gauge);
  if (!face) throw HostError(gauge, "drawing", "the root element names no bitmap");
  Image canvas(face->width, face->height);
  const std::vector<uint32_t> elements = module.chain_from(root);
  refresh_element_vars(module, elements);
  const bool lights = truncate_to_int32(store.number(lighting_variable)) == 1;
  GaugeDrawing drawing(module, gauge, canvas, lights, cache);
  for (size_t i = 0; i < elements.size(); ++i) drawing.draw(elements[i], i);
  return canvas;
}

}  // namespace host
