#pragma once
// Drawing a gauge from what it is drawn from (host/draw/gauge_scene.h), at its
// face's own size or any other: at its own size pixel for pixel from the
// bitmaps; at another size from its bitmaps resampled to that size once and
// kept, needles and sprites turned at that size, text set at that size. A
// gauge whose inputs did not change since its last picture at a size is not
// drawn again.
#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "host/draw/gauge_scene.h"
#include "host/base/image.h"
#include "host/draw/raster.h"

namespace host {

class ModuleInstance;
class Simulator;

// What a gauge's drawing at one size keeps from picture to picture, used
// again while what it was made from stays exactly the same: each element's
// turned bitmap, and each bitmap resampled to the size.
class DrawingCache {
 public:
  // Blends the element's cutout turned as placed into the canvas. An element
  // placed as in the picture before is blended from its turned pixels, kept
  // from then or sampled now and kept; one that moved is turned straight
  // onto the canvas (where it can be), as it is likely to move again.
  void draw_turned(Image& canvas, uint32_t element, const raster::Cutout& cutout, const raster::TurnPlacement& at,
                   float brightness);
  // The bitmap as a cutout at its own size, black transparent.
  const raster::Cutout& cutout(const Image& bitmap);
  // A bitmap at a brightness resampled by a scale onto a cutout of a size,
  // its top-left corner `phase_x` and `phase_y` eighths of a pixel past the
  // cutout's pixel (margin, margin); with `to_edges` its edge pixels carry
  // on to the cutout's edges.
  struct Scaled {
    const Image* bitmap;
    float brightness;
    bool opaque, to_edges;
    double scale_x, scale_y;
    int margin, phase_x, phase_y, width, height;
    auto operator<=>(const Scaled&) const = default;
  };
  const raster::Cutout& scaled(const Scaled& key);

 private:
  struct Entry {
    const raster::Cutout* cutout = nullptr;
    raster::TurnPlacement at{};
    int width = 0, height = 0;
    bool kept = false;  // `turned` holds the turn as placed
    raster::Turned turned;
  };
  std::map<uint32_t, Entry> turned_;
  std::map<const Image*, raster::Cutout> cutouts_;
  std::map<Scaled, raster::Cutout> scaled_;
};

// Draws the elements onto the canvas, cleared to black first, at its size
// (the face's own size, or another size the face is scaled to). Throws
// HostError when text cannot be drawn.
void draw_gauge(const GaugeScene& inputs, const std::string& gauge, Image& canvas, DrawingCache& cache);

// How long a picture kept at a size nobody asks for any more (a page
// closed, a window resized) stays: after that it is let go, so that a burst
// of large views gives its memory back.
constexpr std::chrono::seconds picture_idle{10};

// The pictures of one module's gauges, each at the few sizes it was last
// asked for, with the inputs each was drawn from.
class GaugePictures {
 public:
  // The gauge's picture at width x height (0 x 0: its face's own size), as
  // the elements and variables stand now; drawn again only if its inputs
  // changed since its last picture at that size. Valid until the next call.
  // Throws HostError as gauge_scene and draw_gauge do. With `number`, the
  // picture's number: each picture drawn gets the next (from 1), and one
  // given again unchanged keeps its own.
  const Image& picture(ModuleInstance& module, const Simulator& simulator, const std::string& gauge, int width = 0,
                       int height = 0, uint64_t* number = nullptr);
  // Pictures drawn so far (not those given again unchanged).
  uint64_t drawn() const { return drawn_; }

 private:
  // Sizes kept a gauge: the panel's own and a few views of it; one not
  // asked for in picture_idle is let go.
  static constexpr size_t sizes_kept = 4;
  struct Sized {
    int width = 0, height = 0;
    std::chrono::steady_clock::time_point asked;
    GaugeScene inputs;
    bool drawn = false;
    uint64_t number = 0;
    Image picture;
    DrawingCache cache;
  };
  std::map<std::string, std::list<Sized>> gauges_;  // most recently used size first
  uint64_t drawn_ = 0;
};

}  // namespace host
