/*
 * Copies bitmaps and cutouts onto an image at a given corner. Both functions clip the source
 * rectangle to the destination, then walk it row by row, taking scaled channel values from a table
 * built once a call. blit either replaces a pixel or leaves it, while lay mixes by the coverage in
 * each source pixel's top byte.
 */
#include "host/blit.h"

#include <algorithm>

#include "host/pixel.h"

namespace host::raster {

void blit(Image& dst, const Image& src, int x, int y, bool opaque, float brightness) {
  if (dst.empty() || src.empty()) return;
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  // Added in 64 bits, since x plus the width may pass an int; the minimum with dst.width fits
  // again.
  const int x1 = int(std::min<int64_t>(dst.width, int64_t(x) + src.width));
  const int y1 = int(std::min<int64_t>(dst.height, int64_t(y) + src.height));
  if (x0 >= x1 || y0 >= y1) return;
  // Each channel value scaled once, not once a pixel: the same rounding as
  // scale_colour, looked up. At full brightness a colour is only masked.
  const bool full = brightness == 1.0f;
  // Left unfilled at full brightness, where neither of the first two loops reads it.
  uint8_t scaled[256];
  if (!full)
    for (int v = 0; v < 256; ++v) scaled[v] = scale_channel(uint8_t(v), brightness);
  const int count = x1 - x0;
  for (int dy = y0; dy < y1; ++dy) {
    // With x = -3, x0 is 0 and the row starts 3 pixels into the source.
    const uint32_t* in = src.pixels.data() + size_t(dy - y) * src.width + (x0 - x);
    uint32_t* out = dst.pixels.data() + size_t(dy) * dst.width + x0;
    if (full && opaque) {
      for (int i = 0; i < count; ++i) out[i] = in[i] & 0xFFFFFFu;
    } else if (full) {
      // Without a branch, so that the compiler copies several pixels a step.
      for (int i = 0; i < count; ++i) {
        const uint32_t c = in[i] & 0xFFFFFFu;
        // All ones for black, which keeps the old pixel; zero otherwise, which clears it for c.
        const uint32_t keep = c == 0 ? 0xFFFFFFFFu : 0u;
        out[i] = (out[i] & keep) | c;
      }
    } else {
      for (int i = 0; i < count; ++i) {
        const uint32_t c = in[i];
        // Tested before scaling, so a colour that dims to black is still drawn.
        if (!opaque && is_black(c)) continue;
        out[i] = rgb(scaled[red(c)], scaled[green(c)], scaled[blue(c)]);
      }
    }
  }
}

}  // namespace host::raster

namespace host::raster {

void lay(Image& dst, const Cutout& src, int x, int y, float brightness) {
  if (dst.empty() || src.empty()) return;
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = int(std::min<int64_t>(dst.width, int64_t(x) + src.width));
  const int y1 = int(std::min<int64_t>(dst.height, int64_t(y) + src.height));
  if (x0 >= x1 || y0 >= y1) return;
  uint8_t scaled[256];
  for (int v = 0; v < 256; ++v) scaled[v] = scale_channel(uint8_t(v), brightness);
  const bool full = brightness == 1.0f;
  for (int dy = y0; dy < y1; ++dy) {
    const uint32_t* in = src.pixels.data() + size_t(dy - y) * src.width + (x0 - x);
    uint32_t* out = dst.pixels.data() + size_t(dy) * dst.width + x0;
    for (int i = 0; i < x1 - x0; ++i) {
      const uint32_t c = in[i], a = c >> 24;
      if (a == 0) continue;
      if (a == 255 && full) {
        out[i] = c & 0xFFFFFFu;
        continue;
      }
      // The premultiplied colour, then the old one by what it leaves uncovered.
      const uint32_t old = out[i], keep = 255 - a;
      auto mix = [&](uint8_t colour, uint8_t under) {
        // Adding 127 rounds the division to nearest: coverage 128 keeps 127, so an old 200 gives
        // 25527 / 255 = 100. The cap matters when brightening lifts the colour above its coverage,
        // which would otherwise wrap in a byte.
        return uint8_t(std::min<uint32_t>(255, scaled[colour] + (uint32_t(under) * keep + 127) / 255));
      };
      out[i] = rgb(mix(red(c), red(old)), mix(green(c), green(old)), mix(blue(c), blue(old)));
    }
  }
}

}  // namespace host::raster
