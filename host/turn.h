#pragma once
// Turning a bitmap onto a face: sampling it turned about a pivot, then
// blending the samples in.
#include <cstdint>
#include <vector>

#include "host/image.h"

namespace host::raster {

// A bitmap turned onto a face, before it is blended in: for every face
// pixel it covers, how many of its samples the bitmap covers and the sum of
// their colours. It depends on the bitmap and the placement only, so a
// caller may keep it while they stay the same.
struct Turned {
  static constexpr int samples = 9;
  struct Pixel {
    int x, y, covered;
    uint32_t sum_r, sum_g, sum_b;
  };
  std::vector<Pixel> pixels;
};

// Samples src turned by angle_degrees clockwise (screen coordinates, y down)
// about its point (src_x, src_y), which lands on the face at (face_x,
// face_y), for a face of that size. Pure black is transparent. Sampled so
// that thin shapes stay solid.
Turned turn(const Image& src, double src_x, double src_y, double face_x, double face_y, double angle_degrees,
            int face_width, int face_height);
// Blends a turned bitmap into dst, its colours multiplied by brightness.
void blend(Image& dst, const Turned& turned, float brightness);

}  // namespace host::raster
