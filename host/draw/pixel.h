#pragma once
// Colour arithmetic the drawing files share: channels rounded and clamped,
// colours dimmed, black as the transparent colour, and pixel coordinates
// from continuous values.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "host/base/to_int32.h"
#include "host/base/image.h"

namespace host::raster {

// A pixel coordinate or count from a continuous value: converted by the
// project's one conversion (NaN gives 0, beyond the 32-bit range saturates),
// then clamped to [lo, hi] in integers, so no value is ever out of range.
inline int clamped(double value, int lo, int hi) { return std::clamp<int>(to_int32(value), lo, hi); }

// A coordinate of a picture drawn at `scale` times the size: the position
// times the scale rounded to the nearest pixel (halves away from zero),
// within 2^30 either way. Every edge a larger or smaller picture places
// rounds this way, so that shapes side by side stay side by side.
inline int at_scale(double position, double scale) {
  return clamped(std::round(position * scale), -(1 << 30), 1 << 30);
}

// A colour channel from a continuous value: rounded to nearest, halves away
// from zero (as std::round, without its library call), then clamped to
// [0, 255]; NaN gives 0. Below 255 the fraction value - whole is exact.
inline uint8_t channel(double value) {
  if (!(value > 0)) return 0;
  if (value >= 255) return 255;
  const int whole = int(value);
  return uint8_t(whole + (value - whole >= 0.5 ? 1 : 0));
}

// One channel multiplied by brightness, rounded to nearest and clamped.
inline uint8_t scale_channel(uint8_t c, float brightness) { return channel(double(c) * double(brightness)); }

inline uint32_t scale_colour(uint32_t c, float brightness) {
  if (brightness == 1.0f) return c & 0xFFFFFFu;
  return rgb(scale_channel(red(c), brightness), scale_channel(green(c), brightness),
             scale_channel(blue(c), brightness));
}

// Pure black, the transparent colour of every element but static images.
inline bool is_black(uint32_t c) { return (c & 0xFFFFFFu) == 0; }

}  // namespace host::raster
