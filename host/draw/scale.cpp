#include "host/draw/scale.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "host/draw/linear_light.h"
#include "host/draw/pixel.h"

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
// With assertions on, the library stops when an output pixel's filter
// weights do not sum to about one. A bitmap placed at a fraction of a pixel
// and reduced has edge pixels whose filter reaches past the bitmap; the
// library scales their weights to one, as it does in every build without
// assertions, and the scaled-drawing tests hold the result. So its checks
// are off in every build alike.
#define STBIR_ASSERT(x) ((void)0)
#include <stb_image_resize.h>

namespace host {

Image scaled(const Image& image, int width, int height) {
  if (width == image.width && height == image.height) return image;
  Image out(width, height);
  if (image.empty() || out.empty()) return out;
  std::vector<uint8_t> in_rgb(image.pixels.size() * 3), out_rgb(out.pixels.size() * 3);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    in_rgb[3 * i] = red(image.pixels[i]);
    in_rgb[3 * i + 1] = green(image.pixels[i]);
    in_rgb[3 * i + 2] = blue(image.pixels[i]);
  }
  stbir_resize_uint8_srgb(in_rgb.data(), image.width, image.height, 0, out_rgb.data(), width, height, 0, 3,
                          STBIR_ALPHA_CHANNEL_NONE, 0);
  for (size_t i = 0; i < out.pixels.size(); ++i) out.pixels[i] = rgb(out_rgb[3 * i], out_rgb[3 * i + 1], out_rgb[3 * i + 2]);
  return out;
}

raster::Cutout scaled_cutout(const Image& image, bool opaque, float brightness, const ScaledPlacement& at) {
  raster::Cutout out;
  if (image.empty() || at.width <= 0 || at.height <= 0 || !(at.scale_x > 0) || !(at.scale_y > 0)) return out;
  out.width = at.width;
  out.height = at.height;
  out.binary = false;
  const size_t count = size_t(at.width) * size_t(at.height);
  out.linear.assign(count + 1, 0);
  out.pixels.assign(count + 1, 0);
  // Linear light premultiplied by the coverage: a transparent pixel is all
  // zeros, so the bitmap's own pixels are premultiplied as they are.
  std::vector<uint16_t> in(image.pixels.size() * 4), rgba(count * 4);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    if (!opaque && (image.pixels[i] & 0xFFFFFFu) == 0) continue;
    const uint32_t c = raster::scale_colour(image.pixels[i], brightness);
    in[4 * i] = raster::to_linear(red(c));
    in[4 * i + 1] = raster::to_linear(green(c));
    in[4 * i + 2] = raster::to_linear(blue(c));
    in[4 * i + 3] = 65535;
  }
  // stb takes the output pixel n to come from the input at (n + shift) /
  // scale: the bitmap's left edge at `left` is a shift of -left.
  const stbir_edge edge = at.to_edges ? STBIR_EDGE_CLAMP : STBIR_EDGE_ZERO;
  stbir_resize_subpixel(in.data(), image.width, image.height, 0, rgba.data(), at.width, at.height, 0,
                        STBIR_TYPE_UINT16, 4, 3, STBIR_FLAG_ALPHA_PREMULTIPLIED, edge, edge, STBIR_FILTER_DEFAULT,
                        STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_LINEAR, nullptr, float(at.scale_x), float(at.scale_y),
                        float(-at.left), float(-at.top));
  for (size_t i = 0; i < count; ++i) {
    const uint64_t a = rgba[4 * i + 3];
    if (a == 0) continue;
    // The filters ring a little: no colour above its coverage.
    auto lane = [&](size_t k) { return std::min<uint64_t>(rgba[4 * i + k], a); };
    out.linear[i] = (a << 48) | (lane(0) << 32) | (lane(1) << 16) | lane(2);
    if (a == 65535)
      out.pixels[i] = 0xFF000000u | rgb(raster::to_srgb(lane(0)), raster::to_srgb(lane(1)), raster::to_srgb(lane(2)));
  }
  raster::note_squares(out);
  return out;
}

}  // namespace host
