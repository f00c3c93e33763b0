#include "host/draw/gauge_pictures.h"

#include <algorithm>
#include <cmath>

#include "host/base/host_error.h"
#include "host/draw/pixel.h"
#include "host/draw/scale.h"

namespace host {
namespace {

using Kind = DrawnElement::Kind;

// The drawing of one picture at a size other than the face's own.
class ScaledDrawing {
 public:
  ScaledDrawing(const Image& face, Image& canvas, DrawingCache& cache)
      : face_(face),
        canvas_(canvas),
        cache_(cache),
        scale_x_(double(canvas.width) / face.width),
        scale_y_(double(canvas.height) / face.height),
        // Beyond a bitmap's edge the filters reach two of its pixels.
        margin_(int(std::ceil(2 * std::max({1.0, scale_x_, scale_y_}))) + 1) {}

  // The bitmaps are resampled at their brightness, and laid and turned at
  // full brightness.
  //
  // A bitmap unturned with its top-left corner at face pixel (x, y). The
  // corner lands on the picture to an eighth of a pixel; the face itself,
  // at (0, 0) and of the face's size, fills the picture to its edges.
  void lay(const DrawnElement& d) {
    const Image& bitmap = *d.bitmap;
    const bool opaque = d.kind == Kind::image;
    if (opaque && d.x == 0 && d.y == 0 && bitmap.width == face_.width && bitmap.height == face_.height) {
      raster::lay(canvas_,
                  cache_.scaled({&bitmap, d.brightness, true, true, scale_x_, scale_y_, 0, 0, 0, canvas_.width, canvas_.height}), 0, 0,
                  1.0f);
      return;
    }
    const auto [left, phase_x] = eighths(d.x * scale_x_);
    const auto [top, phase_y] = eighths(d.y * scale_y_);
    const int width = int(std::ceil(phase_x / 8.0 + bitmap.width * scale_x_)) + 2 * margin_;
    const int height = int(std::ceil(phase_y / 8.0 + bitmap.height * scale_y_)) + 2 * margin_;
    const raster::Cutout& cutout =
        cache_.scaled({&bitmap, d.brightness, opaque, false, scale_x_, scale_y_, margin_, phase_x, phase_y, width, height});
    raster::lay(canvas_, cutout, left - margin_, top - margin_, 1.0f);
  }

  // A needle or sprite: its bitmap resampled once, then turned at the
  // picture's size about its pivot's place there.
  void turn(const DrawnElement& d) {
    const Image& bitmap = *d.bitmap;
    const int width = int(std::ceil(bitmap.width * scale_x_)) + 2 * margin_;
    const int height = int(std::ceil(bitmap.height * scale_y_)) + 2 * margin_;
    const raster::Cutout& cutout =
        cache_.scaled({&bitmap, d.brightness, false, false, scale_x_, scale_y_, margin_, 0, 0, width, height});
    const raster::TurnPlacement at{(d.src_x + 0.5) * scale_x_ + margin_, (d.src_y + 0.5) * scale_y_ + margin_,
                                   (d.face_x + 0.5) * scale_x_,          (d.face_y + 0.5) * scale_y_,
                                   d.angle,                              scale_x_ / scale_y_};
    cache_.draw_turned(canvas_, d.address, cutout, at, 1.0f);
  }

  // Text set in its box's place and size on the picture.
  void text(const DrawnElement& d, const std::string& gauge) {
    const int left = raster::at_scale(d.x, scale_x_), top = raster::at_scale(d.y, scale_y_);
    const int right = raster::at_scale(double(d.x) + d.box_width, scale_x_);
    const int bottom = raster::at_scale(double(d.y) + d.box_height, scale_y_);
    std::string error;
    if (!raster::draw_text(canvas_, d.text, left, top, right - left, bottom - top, d.colour, d.brightness, error))
      throw HostError(gauge, "drawing element " + std::to_string(d.index), error);
  }

 private:
  // A position on the picture as the whole pixel before it and the eighths
  // of a pixel past that.
  static std::pair<int, int> eighths(double position) {
    const int64_t in_eighths = int64_t(std::clamp(std::round(position * 8), -double(1 << 30), double(1 << 30)));
    const int64_t whole = in_eighths >= 0 ? in_eighths / 8 : -((-in_eighths + 7) / 8);
    return {int(whole), int(in_eighths - whole * 8)};
  }

  const Image& face_;
  Image& canvas_;
  DrawingCache& cache_;
  double scale_x_, scale_y_;
  int margin_;
};

// Pixels of the bitmaps resampled to the size that one drawing at a size
// may keep: far more than any real gauge's at any screen's size (the
// shipped ones need under 2 million at 3x), while a module's bitmaps
// enlarged many times over could need gigabytes. A gauge past it is drawn
// at its own size and its picture resampled as a whole.
constexpr double scaled_pixels_kept = 64.0 * (1 << 20);

double scaled_pixels(const GaugeScene& inputs, double scale_x, double scale_y) {
  double pixels = 0;
  for (const DrawnElement& d : inputs.elements)
    if (d.bitmap) pixels += (d.bitmap->width * scale_x + 8) * (d.bitmap->height * scale_y + 8);
  return pixels;
}

}  // namespace

void DrawingCache::draw_turned(Image& canvas, uint32_t element, const raster::Cutout& cutout,
                               const raster::TurnPlacement& at, float brightness) {
  Entry& e = turned_[element];
  if (e.cutout != &cutout || e.at.src_x != at.src_x || e.at.src_y != at.src_y || e.at.face_x != at.face_x ||
      e.at.face_y != at.face_y || e.at.angle_degrees != at.angle_degrees || e.at.aspect != at.aspect ||
      e.width != canvas.width || e.height != canvas.height) {
    e = {&cutout, at, canvas.width, canvas.height, false, {}};
    if (!cutout.binary) {
      raster::turn_onto(canvas, cutout, at, brightness);
      return;
    }
  }
  if (!e.kept) {
    e.turned = raster::turn(cutout, at, canvas.width, canvas.height);
    e.kept = true;
  }
  raster::blend(canvas, e.turned, brightness);
}

const raster::Cutout& DrawingCache::cutout(const Image& bitmap) {
  auto found = cutouts_.find(&bitmap);
  if (found == cutouts_.end()) found = cutouts_.emplace(&bitmap, raster::cutout(bitmap, false)).first;
  return found->second;
}

const raster::Cutout& DrawingCache::scaled(const Scaled& key) {
  auto found = scaled_.find(key);
  if (found == scaled_.end()) {
    const ScaledPlacement at{key.scale_x, key.scale_y, key.margin + key.phase_x / 8.0, key.margin + key.phase_y / 8.0,
                             key.width,   key.height,  key.to_edges};
    found = scaled_.emplace(key, scaled_cutout(*key.bitmap, key.opaque, key.brightness, at)).first;
  }
  return found->second;
}

void draw_gauge(const GaugeScene& inputs, const std::string& gauge, Image& canvas, DrawingCache& cache) {
  std::fill(canvas.pixels.begin(), canvas.pixels.end(), 0u);
  const Image& face = *inputs.face;
  if (canvas.empty() || face.empty()) return;
  const int width = canvas.width, height = canvas.height;
  const double scale_x = double(width) / face.width, scale_y = double(height) / face.height;
  if ((width != face.width || height != face.height) && scaled_pixels(inputs, scale_x, scale_y) > scaled_pixels_kept) {
    Image own(face.width, face.height);
    draw_gauge(inputs, gauge, own, cache);
    canvas = scaled(own, width, height);
    return;
  }
  if (width != face.width || height != face.height) {
    ScaledDrawing drawing(face, canvas, cache);
    for (const DrawnElement& d : inputs.elements) {
      switch (d.kind) {
        case Kind::image:
        case Kind::icon: drawing.lay(d); break;
        case Kind::turned: drawing.turn(d); break;
        case Kind::text: drawing.text(d, gauge); break;
      }
    }
    return;
  }
  // At the face's own size, pixel for pixel from the bitmaps.
  for (const DrawnElement& d : inputs.elements) {
    switch (d.kind) {
      case Kind::image:
      case Kind::icon: raster::blit(canvas, *d.bitmap, d.x, d.y, d.kind == Kind::image, d.brightness); break;
      case Kind::turned: {
        // Continuous coordinates: the named pixels' centres are the pivots.
        const raster::TurnPlacement at{d.src_x + 0.5, d.src_y + 0.5, d.face_x + 0.5, d.face_y + 0.5, d.angle};
        cache.draw_turned(canvas, d.address, cache.cutout(*d.bitmap), at, d.brightness);
        break;
      }
      case Kind::text: {
        std::string error;
        if (!raster::draw_text(canvas, d.text, d.x, d.y, d.box_width, d.box_height, d.colour, d.brightness, error))
          throw HostError(gauge, "drawing element " + std::to_string(d.index), error);
        break;
      }
    }
  }
}

const Image& GaugePictures::picture(ModuleInstance& module, const Simulator& simulator, const std::string& gauge,
                                    int width, int height, uint64_t* number) {
  GaugeScene inputs = gauge_scene(module, simulator, gauge);
  if (width == 0 && height == 0) {
    width = inputs.face->width;
    height = inputs.face->height;
  }
  std::list<Sized>& sizes = gauges_[gauge];
  auto at = std::find_if(sizes.begin(), sizes.end(), [&](const Sized& s) { return s.width == width && s.height == height; });
  if (at == sizes.end()) {
    sizes.emplace_front();
    sizes.front().width = width;
    sizes.front().height = height;
    if (sizes.size() > sizes_kept) sizes.pop_back();
  } else {
    sizes.splice(sizes.begin(), sizes, at);
  }
  const auto now = std::chrono::steady_clock::now();
  sizes.front().asked = now;
  sizes.remove_if([&](const Sized& s) { return now - s.asked > picture_idle; });
  Sized& sized = sizes.front();
  if (!sized.drawn || !(sized.inputs == inputs)) {
    sized.drawn = false;
    // Drawn into the picture before, of its size: a picture that would be
    // fresh memory each time costs more than the drawing it holds.
    if (sized.picture.width != width || sized.picture.height != height) sized.picture = Image(width, height);
    draw_gauge(inputs, gauge, sized.picture, sized.cache);
    sized.inputs = std::move(inputs);
    sized.drawn = true;
    sized.number = ++drawn_;
  }
  if (number) *number = sized.number;
  return sized.picture;
}

}  // namespace host
