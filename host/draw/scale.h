#pragma once
// A picture drawn at another size: resampled in linear light with a cubic
// filter that interpolates when enlarging (Catmull-Rom) and smooths when
// reducing (Mitchell-Netravali), through stb_image_resize. The same size
// gives the same pixels.
#include "host/base/image.h"
#include "host/draw/turn.h"

namespace host {

Image scaled(const Image& image, int width, int height);

// Where a bitmap lands on a cutout's grid of width x height pixels: scaled
// by scale_x, scale_y, its top-left corner at (left, top) of the grid
// (fractions of a pixel included). With `to_edges` the bitmap's edge pixels
// carry on to the grid's edges (a face filling its picture); otherwise
// around the bitmap is transparent and its edge pixels partly cover the
// grid's.
struct ScaledPlacement {
  double scale_x, scale_y, left, top;
  int width, height;
  bool to_edges = false;
};

// The bitmap, its colours multiplied by brightness, resampled as placed by
// the same filters in linear light, its coverage (opaque: all of it;
// otherwise all but pure black) resampled with it.
raster::Cutout scaled_cutout(const Image& image, bool opaque, float brightness, const ScaledPlacement& at);

}  // namespace host
