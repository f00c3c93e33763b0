#pragma once
// Copying a bitmap onto a face unturned.
#include "host/base/image.h"
#include "host/draw/turn.h"

namespace host::raster {

// Copies src with its top-left corner at (x, y). Opaque copies every pixel;
// otherwise pure black (0,0,0) is transparent. Every colour channel is
// multiplied by brightness. Pixels outside dst are clipped.
void blit(Image& dst, const Image& src, int x, int y, bool opaque, float brightness);

// Lays a cutout with its top-left corner at (x, y): each pixel's colour,
// multiplied by brightness, over the old colour by its coverage. Pixels
// outside dst are clipped.
void lay(Image& dst, const Cutout& src, int x, int y, float brightness);

}  // namespace host::raster
