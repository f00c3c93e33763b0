#pragma once
// Turning a bitmap onto a face: sampling it turned about a pivot, then
// blending the samples in.
#include <cstdint>
#include <vector>

#include "host/base/image.h"

namespace host::raster {

// A bitmap ready to be laid over a face. A bitmap at its own size covers
// each pixel wholly or not at all (binary): its pixels are 0xAARRGGBB, the
// coverage A 0 (transparent) or 255. One resampled to another size has
// partial coverage at its edges, and mixes with what it covers in linear
// light: its pixels are 16-bit lanes A, R, G, B, the coverage 0 to 65535
// and the colour in linear light premultiplied by it; its wholly covered
// pixels are in `pixels` too, as they are laid. Either way the rows are
// followed by one transparent pixel, which samples outside the bitmap
// take.
struct Cutout {
  int width = 0, height = 0;
  bool binary = true;
  std::vector<uint32_t> pixels;  // width x height, then the transparent one
  std::vector<uint64_t> linear;  // not binary: width x height, then the transparent one
  // Not binary: whether the square of four pixels from (x, y) to (x + 1,
  // y + 1) covers anything, width x height (see note_squares).
  std::vector<uint8_t> square_covers;
  bool empty() const { return width <= 0 || height <= 0; }
};

// Notes which squares of four pixels of a resampled cutout cover anything:
// turning it then passes over the rest (most of a card with its marks on a
// transparent ground) without reading their pixels.
void note_squares(Cutout& cutout);

// The bitmap as a cutout: opaque covers every pixel; otherwise pure black
// is transparent.
Cutout cutout(const Image& image, bool opaque);

// A bitmap turned onto a face, before it is blended in: for every face
// pixel it covers, the sum of its samples' coverage and premultiplied
// colours, in the units of its cutout. It depends on the bitmap and the
// placement only, so a caller may keep it while they stay the same.
struct Turned {
  static constexpr int samples = 9;
  struct Pixel {
    int x, y;
    int covered;  // samples covered, for a binary cutout (sum_a / 255)
    uint32_t sum_r, sum_g, sum_b;
    uint32_t sum_a = 0;  // up to samples x the cutout's full coverage
  };
  std::vector<Pixel> pixels;
  bool binary = true;  // sampled from a binary cutout
  int per_pixel = samples;  // samples a face pixel: 1 from a resampled cutout
};

// Where a turned bitmap lands, in continuous coordinates (a pixel (px, py)
// covers [px, px + 1) x [py, py + 1)): its point (src_x, src_y) on the
// face's point (face_x, face_y), turned by angle_degrees clockwise (screen
// coordinates, y down). A bitmap scaled unevenly for a face scaled unevenly
// gives aspect = scale x / scale y, so that it turns as on the unscaled face.
struct TurnPlacement {
  double src_x, src_y, face_x, face_y, angle_degrees;
  double aspect = 1;
};

// Samples src turned as placed, for a face of that size. Sampled so that
// thin shapes stay solid.
Turned turn(const Cutout& src, const TurnPlacement& at, int face_width, int face_height);
// The same for a bitmap at its own size whose pure black is transparent,
// turned about its pixel (src_x, src_y), which lands on the face pixel
// (face_x, face_y).
Turned turn(const Image& src, double src_x, double src_y, double face_x, double face_y, double angle_degrees,
            int face_width, int face_height);
// Blends a turned bitmap into dst, its colours multiplied by brightness.
void blend(Image& dst, const Turned& turned, float brightness);
// Turns src as placed on dst and blends it in at once, without keeping the
// turned pixels: the same picture as blend(dst, turn(src, at, dst.width,
// dst.height), brightness), for a bitmap that moves from picture to picture.
void turn_onto(Image& dst, const Cutout& src, const TurnPlacement& at, float brightness);

}  // namespace host::raster
