/*
 * Paints one gauge into a new canvas the size of its root element's bitmap. render_gauge finds the
 * root and its chain, has the element variables refreshed once, then hands the addresses in chain
 * order to GaugeDrawing, so later elements paint over earlier ones. GaugeDrawing picks a
 * brightness and a drawing method from each element's record. Needles and sprites take their
 * turned bitmaps from the RenderCache that the caller passes in; the other types go straight onto
 * the canvas.
 */
#include "host/renderer.h"

#include <algorithm>
#include <cmath>

#include "host/to_int32.h"
#include "host/gauge_life.h"
#include "host/hex.h"
#include "host/host_error.h"
#include "host/module_instance.h"
#include "host/raster.h"
#include "host/records.h"
#include "host/simulator.h"

namespace host {
namespace {

namespace rec = records;

// Windows colour (0x00BBGGRR) to an Image colour (0x00RRGGBB).
uint32_t from_colorref(uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// A position moved by an offset in pixels, rounded to whole pixels by the one
// conversion (a NaN offset is none, a huge one saturates) and added without
// overflow; the sum saturates too, far outside any picture.
int moved(int position, double offset) {
  // Rounding comes first because the conversion alone would truncate: an offset of 2.6 moves by 3,
  // and halves go away from zero. The sum is 64 bits wide, so 2147483647 + 10 is held exactly
  // before the clamp brings it back to 2147483647.
  const int64_t sum = int64_t(position) + to_int32(std::round(offset));
  return int(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

class GaugeDrawing {
 public:
  // Holds references to the module, gauge name, canvas and cache, so all four must outlive this
  // object.
  GaugeDrawing(ModuleInstance& module, const std::string& gauge, Image& canvas, bool lights, RenderCache& cache)
      : module_(module), records_(module.records()), gauge_(gauge), canvas_(canvas), lights_(lights), cache_(cache) {}

  void draw(uint32_t address, size_t index) {
    const ElementRecord e = records_.element(address);
    if (e.hidden()) return;
    const float brightness = lights_ && !e.luminous() ? raster::dimmed : 1.0f;
    switch (e.type) {
      case rec::element_type::string: return draw_string(e, index, brightness);
      // Static images and icons differ only in the flag given to blit; sliders pass the same value
      // as icons.
      case rec::element_type::static_image: return raster::blit(canvas_, bitmap(e), e.x, e.y, true, brightness);
      case rec::element_type::icon: return raster::blit(canvas_, bitmap(e), e.x, e.y, false, brightness);
      case rec::element_type::needle: return draw_needle(e, brightness);
      case rec::element_type::slider: return draw_slider(e, brightness);
      case rec::element_type::sprite: return draw_sprite(e, brightness);
      default: return;  // a type the host does not draw
    }
  }

 private:
  // Turns a null bitmap into a HostError, so the drawing methods can use the result unchecked. It
  // returns the module's own image, not a copy, because RenderCache recognises a bitmap by its
  // address.
  const Image& bitmap(const ElementRecord& e) {
    const Image* image = module_.element_bitmap(e.address, gauge_);
    if (!image) throw HostError(gauge_, "drawing element at " + hex(e.address), "it names no bitmap");
    return *image;
  }

  // The index serves only the error message; the text and its box are found through the element's
  // address.
  void draw_string(const ElementRecord& e, size_t index, float brightness) {
    const std::string text = element_text(module_, gauge_, e.address);
    const StringRecord s = records_.string(e.address);
    std::string error;
    if (!raster::draw_text(canvas_, text, e.x, e.y, s.box_width, s.box_height, from_colorref(s.colour), brightness,
                           error))
      throw HostError(gauge_, "drawing element " + std::to_string(index), error);
  }

  void draw_needle(const ElementRecord& e, float brightness) {
    const Image& image = bitmap(e);
    const double value = needle_value(module_, gauge_, e.address);
    const std::vector<CalibrationPointRecord> table = records_.calibration(records_.needle(e.address));
    // Without calibration points the value is itself the angle, so 90 turns the needle a quarter
    // clockwise.
    if (table.empty()) {
      // Stored pointing up, turned clockwise by the value in degrees.
      raster::blend(canvas_, cache_.turned(e.address, image, e.pivot_x, e.pivot_y, e.x, e.y, value, canvas_), brightness);
      return;
    }
    std::vector<raster::CalibrationPoint> points;
    points.reserve(table.size());
    for (const CalibrationPointRecord& p : table) points.push_back({p.x, p.y, p.value});
    // With a table the value is no angle yet: table_direction works one out from the points, the
    // needle's place on the face and the value.
    const double direction = raster::table_direction(points, e.x, e.y, value);
    raster::blend(canvas_, cache_.turned(e.address, image, e.pivot_x, e.pivot_y, e.x, e.y, direction, canvas_),
                  brightness);
  }

  void draw_slider(const ElementRecord& e, float brightness) {
    const Image& image = bitmap(e);
    const SliderRecord s = records_.slider(e.address);
    // Each axis has its own source and scale, and the product is an offset in pixels from the
    // element's position: a value of 0.5 with a scale of 20 moves a slider at x 100 to x 110.
    const double dx = source_value(module_, gauge_, e.address, s.x) * s.x.scale;
    const double dy = source_value(module_, gauge_, e.address, s.y) * s.y.scale;
    raster::blit(canvas_, image, moved(e.x, dx), moved(e.y, dy), false, brightness);
  }

  // The pivot here is a point on the face, whereas a needle's pivot is a point in its bitmap.
  // Subtracting the sprite's position gives the bitmap point: with x 40 and pivot x 100, bitmap
  // column 60 is held at face column 100.
  void draw_sprite(const ElementRecord& e, float brightness) {
    const Image& image = bitmap(e);
    const SpriteRecord s = records_.sprite(e.address);
    const double degrees = source_value(module_, gauge_, e.address, s.rotation) * s.rotation.scale;
    // Turned counter-clockwise about the face point (pivot x, pivot y).
    // The difference is taken in doubles: in 32-bit integers it can overflow.
    raster::blend(canvas_,
                  cache_.turned(e.address, image, double(e.pivot_x) - e.x, double(e.pivot_y) - e.y, e.pivot_x,
                                e.pivot_y, -degrees, canvas_),
                  brightness);
  }

  ModuleInstance& module_;
  const RecordView& records_;
  const std::string& gauge_;
  Image& canvas_;
  bool lights_;
  RenderCache& cache_;
};

}  // namespace

// A new element gets a default entry whose null src matches no bitmap, so its first request always
// samples. The returned reference stays good while other elements are added, but its contents
// change when the same element is turned anew.
const raster::Turned& RenderCache::turned(uint32_t element, const Image& src, double src_x, double src_y,
                                          double face_x, double face_y, double angle, const Image& face) {
  Entry& e = entries_[element];
  // The comparison is exact, and a NaN angle never equals itself, so it is sampled on every call.
  // The face size is part of the key because the turned result is made for that size.
  if (e.src != &src || e.src_x != src_x || e.src_y != src_y || e.face_x != face_x || e.face_y != face_y ||
      e.angle != angle || e.width != face.width || e.height != face.height) {
    // The new entry is built in full before it is assigned, so if turn throws, the old key and
    // picture stay together.
    e = {&src, src_x, src_y, face_x, face_y, angle, face.width, face.height,
         raster::turn(src, src_x, src_y, face_x, face_y, angle, face.width, face.height)};
  }
  return e.turned;
}

Image render_gauge(ModuleInstance& module, const Simulator& simulator, const std::string& gauge, RenderCache& cache) {
  const uint32_t header = module.require_gauge(gauge);
  const uint32_t root = module.records().root(header);
  if (!root) throw HostError(gauge, "drawing", "the gauge has no root element");
  const Image* face = module.element_bitmap(root, gauge);
  if (!face) throw HostError(gauge, "drawing", "the root element names no bitmap");
  Image canvas(face->width, face->height);
  const std::vector<uint32_t> elements = module.records().chain(root);
  // The whole chain is refreshed before the first element is drawn, and the lights are read once
  // after it, so one picture uses one lighting state throughout.
  refresh_element_vars(module, elements);
  const bool lights = panel_lights_on(simulator.variables());
  GaugeDrawing drawing(module, gauge, canvas, lights, cache);
  for (size_t i = 0; i < elements.size(); ++i) drawing.draw(elements[i], i);
  return canvas;
}

}  // namespace host
