#include "host/scale.h"

#include <cstdint>
#include <vector>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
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

}  // namespace host
