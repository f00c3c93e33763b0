/*
 * Decodes a PNG in two libpng steps, header first and pixels second, so that the side limit is
 * checked before the sample buffer is allocated.
 */
#include "host/load/picture_file.h"

#include <png.h>

#include <vector>

#include "host/load/file_bytes.h"
#include "host/base/host_error.h"

namespace host {

Image read_png_file(const std::string& path) {
  const std::vector<unsigned char> bytes = read_file_bytes(path, max_picture_file);
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
    throw HostError(path + ": not a PNG picture (" + png.message + ")");
  if (png.width > unsigned(max_picture_side) || png.height > unsigned(max_picture_side)) {
    const std::string size = std::to_string(png.width) + " x " + std::to_string(png.height);
    // The refusal leaves before png_image_finish_read, which would otherwise release libpng's read
    // state.
    png_image_free(&png);
    throw HostError(path + ": the picture is " + size + ", larger than " + std::to_string(max_picture_side) +
                    " pixels a side");
  }
  png.format = PNG_FORMAT_RGB;  // alpha composed over black by libpng
  // Three bytes a pixel: at most 8192 * 8192 * 3 = 201326592 bytes after the check above.
  std::vector<uint8_t> samples(PNG_IMAGE_SIZE(png));
  // Row stride 0 means rows without padding, so pixel i starts at sample 3 * i below.
  if (!png_image_finish_read(&png, nullptr, samples.data(), 0, nullptr))
    throw HostError(path + ": a broken PNG picture (" + png.message + ")");
  Image picture(int(png.width), int(png.height));
  for (size_t i = 0; i < picture.pixels.size(); ++i)
    picture.pixels[i] = rgb(samples[3 * i], samples[3 * i + 1], samples[3 * i + 2]);
  return picture;
}

}  // namespace host
