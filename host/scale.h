#pragma once
// A picture drawn at another size: resampled in linear light with a cubic
// filter that interpolates when enlarging (Catmull-Rom) and smooths when
// reducing (Mitchell-Netravali), through stb_image_resize. The same size
// gives the same pixels.
#include "host/image.h"

namespace host {

Image scaled(const Image& image, int width, int height);

}  // namespace host
