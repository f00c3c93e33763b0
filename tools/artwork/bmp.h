// Minimal Windows BMP support for the artwork generator: an in-memory image
// type for each pixel format the modules use, an encoder producing
// BITMAPFILEHEADER + BITMAPINFOHEADER (40 bytes) files, and a strict decoder
// used by the layout test to read the files back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace art {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
  friend bool operator!=(Rgb a, Rgb b) { return !(a == b); }
  friend bool operator<(Rgb a, Rgb b) {
    return a.r != b.r ? a.r < b.r : a.g != b.g ? a.g < b.g : a.b < b.b;
  }
};

// Palettised image, row 0 at the top. Written as an 8-bit BMP whose colour
// table holds exactly `palette.size()` entries.
struct IndexedImage {
  int width = 0, height = 0;
  std::vector<Rgb> palette;
  std::vector<uint8_t> pixels;  // width * height palette indices, row-major

  uint8_t index(int x, int y) const { return pixels[size_t(y) * width + x]; }
  Rgb rgb(int x, int y) const { return palette[index(x, y)]; }
};

// True-colour image, row 0 at the top. Written as a 24-bit BMP.
struct RgbImage {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;

  Rgb rgb(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

std::vector<uint8_t> encode_bmp(const IndexedImage& image);
std::vector<uint8_t> encode_bmp(const RgbImage& image);

// A BMP file as read back. `indices`/`palette` are filled for 8-bit files,
// `pixels` for both formats.
struct DecodedBmp {
  int bits_per_pixel = 0;
  int width = 0, height = 0;
  uint32_t colours_used = 0;  // biClrUsed as stored
  std::vector<Rgb> palette;
  std::vector<uint8_t> indices;
  std::vector<Rgb> pixels;

  Rgb rgb(int x, int y) const { return pixels[size_t(y) * width + x]; }
  uint8_t index(int x, int y) const { return indices[size_t(y) * width + x]; }
};

// Accepts only what encode_bmp produces: uncompressed bottom-up 8- or 24-bit
// images with a 40-byte info header and consistent sizes and offsets. On
// failure returns false and describes the problem in `error`.
bool decode_bmp(const std::vector<uint8_t>& bytes, DecodedBmp& out, std::string& error);

bool read_file(const std::string& path, std::vector<uint8_t>& bytes);
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace art
