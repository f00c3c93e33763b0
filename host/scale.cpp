/*
 * Resamples pictures through stb_image_resize, whose implementation the macros compile privately
 * into this source. scaled returns a plain picture of the wanted size; scaled_cutout returns
 * premultiplied pixels with coverage, placed at an offset that may be fractional. Both split the
 * pixels into byte channels, filter the colours as sRGB and pack them again.
 */
#include "host/scale.h"

#include <cstdint>
#include <vector>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb_image_resize.h>

namespace host {

Image scaled(const Image& image, int width, int height) {
  // An equal size returns an exact copy, with no filtering to alter pixels.
  if (width == image.width && height == image.height) return image;
  Image out(width, height);
  if (image.empty() || out.empty()) return out;
  std::vector<uint8_t> in_rgb(image.pixels.size() * 3), out_rgb(out.pixels.size() * 3);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    in_rgb[3 * i] = red(image.pixels[i]);
    in_rgb[3 * i + 1] = green(image.pixels[i]);
    in_rgb[3 * i + 2] = blue(image.pixels[i]);
  }
  // The zero strides tell stb that rows follow each other without padding, as the vectors are
  // filled.
  stbir_resize_uint8_srgb(in_rgb.data(), image.width, image.height, 0, out_rgb.data(), width, height, 0, 3,
                          STBIR_ALPHA_CHANNEL_NONE, 0);
  for (size_t i = 0; i < out.pixels.size(); ++i) out.pixels[i] = rgb(out_rgb[3 * i], out_rgb[3 * i + 1], out_rgb[3 * i + 2]);
  return out;
}

raster::Cutout scaled_cutout(const Image& image, bool opaque, const ScaledPlacement& at) {
  raster::Cutout out;
  // Written as !(x > 0) so that a NaN scale is refused too; the caller then gets the default
  // cutout.
  if (image.empty() || at.width <= 0 || at.height <= 0 || !(at.scale_x > 0) || !(at.scale_y > 0)) return out;
  out.width = at.width;
  out.height = at.height;
  out.binary = false;
  out.pixels.assign(size_t(at.width) * size_t(at.height) + 1, 0);
  // Straight (not premultiplied) colour with its coverage; stb weighs each
  // colour by its coverage while it filters.
  std::vector<uint8_t> in(image.pixels.size() * 4), rgba(size_t(at.width) * size_t(at.height) * 4);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const uint32_t c = image.pixels[i];
    // Unless the picture is opaque, pure black counts as a hole. The top byte is ignored, and
    // 0x000001 is already covered.
    const bool covered = opaque || (c & 0xFFFFFFu) != 0;
    in[4 * i] = red(c);
    in[4 * i + 1] = green(c);
    in[4 * i + 2] = blue(c);
    in[4 * i + 3] = covered ? 255 : 0;
  }
  // stb takes the output pixel n to come from the input at (n + shift) /
  // scale: the bitmap's left edge at `left` is a shift of -left.
  const stbir_edge edge = at.to_edges ? STBIR_EDGE_CLAMP : STBIR_EDGE_ZERO;
  // Clamping repeats the border pixels, so coverage holds right up to the edges; the zero edge
  // lets the filter fade into transparency there. Channel 3 is the coverage.
  stbir_resize_subpixel(in.data(), image.width, image.height, 0, rgba.data(), at.width, at.height, 0, STBIR_TYPE_UINT8,
                        4, 3, 0, edge, edge, STBIR_FILTER_DEFAULT, STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_SRGB,
                        nullptr, float(at.scale_x), float(at.scale_y), float(-at.left), float(-at.top));
  for (size_t i = 0; i < size_t(at.width) * size_t(at.height); ++i) {
    const uint32_t a = rgba[4 * i + 3];
    if (a == 0) continue;
    // Adding 127 rounds to the nearest whole number: colour 200 at coverage 128 gives 25727 / 255,
    // so 100. The result never exceeds the coverage.
    auto premultiplied = [a](uint32_t c) { return (c * a + 127) / 255; };
    out.pixels[i] = (a << 24) | (premultiplied(rgba[4 * i]) << 16) | (premultiplied(rgba[4 * i + 1]) << 8) |
                    premultiplied(rgba[4 * i + 2]);
  }
  return out;
}

}  // namespace host
