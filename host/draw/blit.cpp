#include "host/draw/blit.h"

#include <algorithm>

#include "host/draw/linear_light.h"
#include "host/draw/pixel.h"

namespace host::raster {

void blit(Image& dst, const Image& src, int x, int y, bool opaque, float brightness) {
  if (dst.empty() || src.empty()) return;
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = int(std::min<int64_t>(dst.width, int64_t(x) + src.width));
  const int y1 = int(std::min<int64_t>(dst.height, int64_t(y) + src.height));
  if (x0 >= x1 || y0 >= y1) return;
  // Each channel value scaled once, not once a pixel: the same rounding as
  // scale_colour, looked up. At full brightness a colour is only masked.
  const bool full = brightness == 1.0f;
  uint8_t scaled[256];
  if (!full)
    for (int v = 0; v < 256; ++v) scaled[v] = scale_channel(uint8_t(v), brightness);
  const int count = x1 - x0;
  for (int dy = y0; dy < y1; ++dy) {
    const uint32_t* in = src.pixels.data() + size_t(dy - y) * src.width + (x0 - x);
    uint32_t* out = dst.pixels.data() + size_t(dy) * dst.width + x0;
    if (full && opaque) {
      for (int i = 0; i < count; ++i) out[i] = in[i] & 0xFFFFFFu;
    } else if (full) {
      // Without a branch, so that the compiler copies several pixels a step.
      for (int i = 0; i < count; ++i) {
        const uint32_t c = in[i] & 0xFFFFFFu;
        const uint32_t keep = c == 0 ? 0xFFFFFFFFu : 0u;
        out[i] = (out[i] & keep) | c;
      }
    } else {
      for (int i = 0; i < count; ++i) {
        const uint32_t c = in[i];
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
  if (src.binary) {
    // Whole coverage: the same pixels as a copy with black transparent.
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = int(std::min<int64_t>(dst.width, int64_t(x) + src.width));
    const int y1 = int(std::min<int64_t>(dst.height, int64_t(y) + src.height));
    uint8_t scaled[256];
    for (int v = 0; v < 256; ++v) scaled[v] = scale_channel(uint8_t(v), brightness);
    for (int dy = y0; dy < y1; ++dy)
      for (int dx = x0; dx < x1; ++dx) {
        const uint32_t c = src.pixels[size_t(dy - y) * src.width + size_t(dx - x)];
        if (c >> 24) dst.at(dx, dy) = rgb(scaled[red(c)], scaled[green(c)], scaled[blue(c)]);
      }
    return;
  }
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = int(std::min<int64_t>(dst.width, int64_t(x) + src.width));
  const int y1 = int(std::min<int64_t>(dst.height, int64_t(y) + src.height));
  if (x0 >= x1 || y0 >= y1) return;
  const uint64_t factor = linear_factor(brightness);
  const bool full = brightness == 1.0f;
  for (int dy = y0; dy < y1; ++dy) {
    const uint64_t* in = src.linear.data() + size_t(dy - y) * src.width + (x0 - x);
    const uint32_t* whole = src.pixels.data() + size_t(dy - y) * src.width + (x0 - x);
    uint32_t* out = dst.pixels.data() + size_t(dy) * dst.width + x0;
    const int count = x1 - x0;
    for (int i = 0; i < count;) {
      // Eight wholly covered pixels in a row, as most of a face is, copied
      // as they are laid, several a step.
      constexpr int run = 8;
      if (full && i + run <= count) {
        uint32_t all = 0xFFFFFFFFu;
        for (int k = 0; k < run; ++k) all &= whole[i + k];
        if (all >> 24) {
          for (int k = 0; k < run; ++k) out[i + k] = whole[i + k] & 0xFFFFFFu;
          i += run;
          continue;
        }
      }
      if (full && whole[i] >> 24) {
        out[i] = whole[i] & 0xFFFFFFu;
        ++i;
        continue;
      }
      const uint64_t c = in[i], a = c >> 48;
      if (a == 0) {
        ++i;
        continue;
      }
      // The premultiplied colour, then the old one by what it leaves
      // uncovered, in linear light.
      const uint64_t keep = 65535 - a;
      const uint32_t old = out[i];
      auto mix = [&](uint64_t colour, uint8_t under) {
        return to_srgb(uint32_t((colour * factor + to_linear(under) * keep * 65536 / 65535) >> 16));
      };
      out[i] = rgb(mix((c >> 32) & 0xFFFF, red(old)), mix((c >> 16) & 0xFFFF, green(old)), mix(c & 0xFFFF, blue(old)));
      ++i;
    }
  }
}

}  // namespace host::raster
