#pragma once
// Drawing a gauge: reads each element of the chain through the record
// offsets, asks the element for its value or text (gauge_life), and hands
// the raster plain numbers: where, which bitmap, how far turned or moved,
// how bright.
#include <cstdint>
#include <map>
#include <string>

#include "host/image.h"
#include "host/raster.h"

namespace host {

class ModuleInstance;
class Simulator;

// Turned bitmaps kept from one picture to the next, one per element, and
// used again while the element's bitmap and placement stay exactly the
// same: a needle that has not moved is not sampled again. Belongs to one
// loaded module.
class RenderCache {
 public:
  // The element's bitmap turned as given, from the cache or sampled now.
  const raster::Turned& turned(uint32_t element, const Image& src, double src_x, double src_y, double face_x,
                               double face_y, double angle, const Image& face);

 private:
  struct Entry {
    const Image* src = nullptr;
    double src_x = 0, src_y = 0, face_x = 0, face_y = 0, angle = 0;
    int width = 0, height = 0;
    raster::Turned turned;
  };
  std::map<uint32_t, Entry> entries_;
};

// Draws the gauge's chain from the root at the bitmaps' native size, skipping
// hidden elements. Throws HostError when a call into the module fails, a
// bitmap is missing or undecodable, or text cannot be drawn.
Image render_gauge(ModuleInstance& module, const Simulator& simulator, const std::string& gauge, RenderCache& cache);

}  // namespace host
