#pragma once
// PNG for the live bench's pictures: made many times a second, so made for
// speed (zlib at its fastest) rather than size, by the host's one encoder.
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "host/base/image.h"
#include "host/draw/png.h"

namespace gaugehost {

inline std::vector<uint8_t> live_png(const host::Image& image) {
  return host::raster::encode_png(image, Z_BEST_SPEED);
}

}  // namespace gaugehost
