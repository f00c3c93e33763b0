/*
 * Turns in-memory images into BMP bytes and parses such bytes back, refusing input that departs
 * from the encoder's own layout. Both encoders append their pixels to the buffer that headers()
 * starts, so the sizes computed there must match what they write. Images keep row 0 at the top
 * while the file stores the bottom row first, so encoding and decoding both flip. The file helpers
 * move raw bytes and know nothing of the format.
 */
#include "bmp.h"

#include <cstdio>

namespace art {
namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr int32_t kPixelsPerMetre = 2835;  // 72 dpi, what paint programs write

// Rows are stored padded to a multiple of 4 bytes.
uint32_t row_stride(int width, int bits) { return ((uint32_t(width) * bits + 31) / 32) * 4; }

// Low byte first, as BMP requires; bits above the lowest 16 are dropped.
void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}
// There is no bounds check here, so the caller must already know that the field lies inside `in`.
uint32_t get16(const std::vector<uint8_t>& in, size_t at) { return in[at] | (uint32_t(in[at + 1]) << 8); }
uint32_t get32(const std::vector<uint8_t>& in, size_t at) { return get16(in, at) | (get16(in, at + 2) << 16); }

// Both headers; the pixel array follows the colour table directly.
std::vector<uint8_t> headers(int width, int height, int bits, uint32_t colours) {
  const uint32_t image_size = row_stride(width, bits) * uint32_t(height);
  // The 120 x 9 needle with one colour has its pixels at 14 + 40 + 4 = 58 and 1080 bytes of them,
  // so its file is 1138 bytes long.
  const uint32_t offset = kFileHeaderSize + kInfoHeaderSize + 4 * colours;
  std::vector<uint8_t> out;
  out.reserve(offset + image_size);
  out.push_back('B');
  out.push_back('M');
  put32(out, offset + image_size);  // bfSize
  put32(out, 0);                    // bfReserved1, bfReserved2
  put32(out, offset);               // bfOffBits
  put32(out, kInfoHeaderSize);      // biSize
  put32(out, uint32_t(width));
  put32(out, uint32_t(height));     // positive: rows stored bottom-up
  put16(out, 1);                    // biPlanes
  put16(out, uint32_t(bits));
  put32(out, 0);                    // biCompression = BI_RGB
  put32(out, image_size);
  put32(out, kPixelsPerMetre);
  put32(out, kPixelsPerMetre);
  put32(out, colours);              // biClrUsed
  put32(out, 0);                    // biClrImportant: all
  return out;
}

}  // namespace

std::vector<uint8_t> encode_bmp(const IndexedImage& image) {
  const uint32_t colours = uint32_t(image.palette.size());
  std::vector<uint8_t> out = headers(image.width, image.height, 8, colours);
  for (const Rgb& c : image.palette) {  // RGBQUAD: blue, green, red, reserved
    out.push_back(c.b);
    out.push_back(c.g);
    out.push_back(c.r);
    out.push_back(0);
  }
  // Between 0 and 3 bytes: a row of 204 indices needs none, a row of 5 is padded by 3 to reach 8.
  const uint32_t pad = row_stride(image.width, 8) - uint32_t(image.width);
  for (int y = image.height - 1; y >= 0; --y) {
    for (int x = 0; x < image.width; ++x) out.push_back(image.index(x, y));
    out.insert(out.end(), pad, 0);
  }
  return out;
}

// No colour table is written, so the pixels start at byte 54.
std::vector<uint8_t> encode_bmp(const RgbImage& image) {
  std::vector<uint8_t> out = headers(image.width, image.height, 24, 0);
  const uint32_t pad = row_stride(image.width, 24) - 3 * uint32_t(image.width);
  for (int y = image.height - 1; y >= 0; --y) {
    for (int x = 0; x < image.width; ++x) {
      const Rgb c = image.rgb(x, y);
      out.push_back(c.b);
      out.push_back(c.g);
      out.push_back(c.r);
    }
    out.insert(out.end(), pad, 0);
  }
  return out;
}

// `out` is left untouched when a header check fails, but a failure in the pixel loop leaves it
// partly filled.
bool decode_bmp(const std::vector<uint8_t>& in, DecodedBmp& out, std::string& error) {
  auto fail = [&](const std::string& why) {
    error = why;
    return false;
  };
  // This must come first, because the field reads below index the buffer unchecked.
  if (in.size() < kFileHeaderSize + kInfoHeaderSize) return fail("file shorter than its headers");
  if (in[0] != 'B' || in[1] != 'M') return fail("no 'BM' signature");
  if (get32(in, 2) != in.size()) return fail("bfSize does not match the file size");
  if (get32(in, 14) != kInfoHeaderSize) return fail("info header is not 40 bytes");
  const int32_t width = int32_t(get32(in, 18));
  const int32_t height = int32_t(get32(in, 22));
  const uint32_t bits = get16(in, 28);
  // The fields are read as signed, so a top-down file, which stores a negative height, is rejected
  // here.
  if (width <= 0 || height <= 0) return fail("not a bottom-up image with positive size");
  if (get16(in, 26) != 1) return fail("biPlanes is not 1");
  if (bits != 8 && bits != 24) return fail("unsupported bit depth " + std::to_string(bits));
  if (get32(in, 30) != 0) return fail("compressed");
  const uint32_t stride = row_stride(width, int(bits));
  if (get32(in, 34) != stride * uint32_t(height)) return fail("biSizeImage is wrong");
  const uint32_t colours = get32(in, 46);
  if (bits == 24 && colours != 0) return fail("24-bit image with a colour table");
  // The format lets 0 stand for a full table of 256; that shorthand is refused because the encoder
  // writes the real count.
  if (bits == 8 && (colours == 0 || colours > 256)) return fail("biClrUsed out of range");
  const uint32_t offset = kFileHeaderSize + kInfoHeaderSize + 4 * colours;
  if (get32(in, 10) != offset) return fail("bfOffBits does not follow the colour table");
  if (in.size() != offset + stride * uint32_t(height)) return fail("pixel array size is wrong");

  out = DecodedBmp{};
  out.bits_per_pixel = int(bits);
  out.width = width;
  out.height = height;
  out.colours_used = colours;
  for (uint32_t i = 0; i < colours; ++i) {
    const size_t at = kFileHeaderSize + kInfoHeaderSize + 4 * i;
    out.palette.push_back(Rgb{in[at + 2], in[at + 1], in[at]});
  }
  out.pixels.resize(size_t(width) * height);
  if (bits == 8) out.indices.resize(size_t(width) * height);
  for (int y = 0; y < height; ++y) {
    // In an image of three rows, y = 0 reads stored row 2, the last one in the file.
    const size_t row = offset + size_t(height - 1 - y) * stride;
    for (int x = 0; x < width; ++x) {
      const size_t at = size_t(y) * width + x;
      if (bits == 8) {
        const uint8_t i = in[row + x];
        // Checked before the lookup below, since a table shorter than 256 entries leaves some byte
        // values without a colour.
        if (i >= colours) return fail("pixel index beyond the colour table");
        out.indices[at] = i;
        out.pixels[at] = out.palette[i];
      } else {
        out.pixels[at] = Rgb{in[row + 3 * x + 2], in[row + 3 * x + 1], in[row + 3 * x]};
      }
    }
    const size_t used = bits == 8 ? size_t(width) : 3 * size_t(width);
    for (size_t p = used; p < stride; ++p)
      if (in[row + p] != 0) return fail("non-zero row padding");
  }
  return true;
}

// If the file cannot be opened, `bytes` keeps its old content; after a read error it holds
// whatever arrived before the error.
bool read_file(const std::string& path, std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bytes.clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  // fread returns 0 both at the end of the file and on an error, so the stream is asked which it
  // was before it is closed.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool wrote = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the expression so that the file is closed even after a short write. It
  // also flushes buffered data, so a full disk may only show up in its result.
  return std::fclose(f) == 0 && wrote;
}

}  // namespace art
