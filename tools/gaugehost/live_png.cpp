#include "tools/gaugehost/live_png.h"

#include <zlib.h>

#include <cstring>

namespace gaugehost {
namespace {

void put_u32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

// A chunk: its length, its type and data, and their CRC.
void put_chunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t size) {
  put_u32(out, uint32_t(size));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  if (size) out.insert(out.end(), data, data + size);
  put_u32(out, uint32_t(crc32(0, out.data() + start, uInt(size + 4))));
}

}  // namespace

std::vector<uint8_t> live_png(const host::Image& image) {
  if (image.empty()) return {};
  // Rows of filter type 1 ("sub"): each byte less the same channel of the
  // pixel to its left.
  const size_t row_size = 1 + size_t(image.width) * 3;
  std::vector<uint8_t> rows(row_size * image.height);
  for (int y = 0; y < image.height; ++y) {
    uint8_t* row = &rows[row_size * y];
    row[0] = 1;
    uint32_t left = 0;
    for (int x = 0; x < image.width; ++x) {
      const uint32_t c = image.at(x, y);
      row[1 + x * 3] = uint8_t(host::red(c) - host::red(left));
      row[2 + x * 3] = uint8_t(host::green(c) - host::green(left));
      row[3 + x * 3] = uint8_t(host::blue(c) - host::blue(left));
      left = c;
    }
  }
  uLongf packed_size = compressBound(uLong(rows.size()));
  std::vector<uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, rows.data(), uLong(rows.size()), Z_BEST_SPEED) != Z_OK) return {};

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  put_u32(header, uint32_t(image.width));
  put_u32(header, uint32_t(image.height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits a channel, RGB, deflate, adaptive filters, no interlace
  put_chunk(png, "IHDR", header.data(), header.size());
  put_chunk(png, "IDAT", packed.data(), packed_size);
  put_chunk(png, "IEND", nullptr, 0);
  return png;
}

}  // namespace gaugehost
