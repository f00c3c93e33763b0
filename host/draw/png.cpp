#include "host/draw/png.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "host/base/host_error.h"
#include "host/base/partial_file.h"

namespace host::raster {

namespace {

constexpr size_t pixel_bytes = 3;  // RGB, 8 bits a channel

void put_u32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

// A chunk: its length, its type and data, and their CRC.
void put_chunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t size) {
  put_u32(out, uint32_t(size));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  if (size) out.insert(out.end(), data, data + size);
  put_u32(out, chunk_crc(out.data() + start, size + 4));
}

}  // namespace

// zlib's crc32_z: the emulator's library exports a crc32 of its own, which
// the link order would put before zlib's plain crc32.
uint32_t chunk_crc(const uint8_t* bytes, size_t size) { return uint32_t(crc32_z(0, bytes, size)); }

namespace {

// Paeth's predictor: whichever of left, above and upper left is nearest to
// left + above - upper left.
uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return uint8_t(a);
  return uint8_t(pb <= pc ? b : c);
}

// The predictor of filter type `type` (0 none, 1 left, 2 above, 3 average,
// 4 Paeth) from left, above and upper left.
uint8_t predict(int type, int a, int b, int c) {
  switch (type) {
    case 1: return uint8_t(a);
    case 2: return uint8_t(b);
    case 3: return uint8_t((a + b) / 2);
    case 4: return paeth(a, b, c);
    default: return 0;
  }
}

// A filtered byte taken as signed, as a magnitude.
uint64_t magnitude(uint8_t filtered) { return uint64_t(std::abs(int(int8_t(filtered)))); }

// The cost of each filter type for one byte: its filtered byte, taken as
// signed, as a magnitude. The types are a template pack, so that each
// predictor is chosen at compile time: the live bench filters every row of
// every frame that changes, five times over.
template <int... types>
void add_costs(std::integer_sequence<int, types...>, uint64_t* cost, int x, int a, int b, int c) {
  ((cost[types] += magnitude(uint8_t(x - predict(types, a, b, c)))), ...);
}

// Filters one row of raw bytes (prior: the row above, zeros for the first)
// by the filter type whose bytes, taken as signed, have the smallest sum of
// magnitudes (the first such type): the usual guess at what deflates best.
// out receives the filter type byte, then the filtered row. The five sums
// are taken in one pass over the row, and only the chosen filter is
// written.
void filter_row(const uint8_t* raw, const uint8_t* prior, size_t size, uint8_t* out) {
  // Byte i's neighbours to the left (a) and upper left (c); the first pixel has none.
  const auto left = [&](const uint8_t* row, size_t i) { return i >= pixel_bytes ? int(row[i - pixel_bytes]) : 0; };
  constexpr int types = 5;
  uint64_t cost[types] = {};
  for (size_t i = 0; i < size; ++i)
    add_costs(std::make_integer_sequence<int, types>(), cost, raw[i], left(raw, i), prior[i], left(prior, i));
  int type = 0;
  for (int t = 1; t < types; ++t)
    if (cost[t] < cost[type]) type = t;
  out[0] = uint8_t(type);
  for (size_t i = 0; i < size; ++i) out[1 + i] = uint8_t(raw[i] - predict(type, left(raw, i), prior[i], left(prior, i)));
}

}  // namespace

std::vector<uint8_t> encode_png(const Image& image, int level) {
  if (image.empty()) return {};
  // Each row is filtered and handed to deflate as it is made, into a buffer
  // of deflate's bound: no copy of the whole filtered picture, and nothing
  // cleared that is written anyway.
  z_stream stream{};
  if (deflateInit(&stream, level) != Z_OK) return {};
  const size_t row_bytes = size_t(image.width) * pixel_bytes;
  const uLong bound = deflateBound(&stream, uLong((row_bytes + 1) * size_t(image.height)));
  std::unique_ptr<uint8_t[]> packed(new uint8_t[bound]);
  stream.next_out = packed.get();
  stream.avail_out = uInt(bound);
  std::vector<uint8_t> raw(row_bytes), prior(row_bytes, 0), filtered(row_bytes + 1);
  bool deflated = true;
  for (int y = 0; y < image.height && deflated; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const uint32_t c = image.at(x, y);
      raw[size_t(x) * pixel_bytes + 0] = red(c);
      raw[size_t(x) * pixel_bytes + 1] = green(c);
      raw[size_t(x) * pixel_bytes + 2] = blue(c);
    }
    filter_row(raw.data(), prior.data(), row_bytes, filtered.data());
    std::swap(raw, prior);
    stream.next_in = filtered.data();
    stream.avail_in = uInt(filtered.size());
    const bool last = y + 1 == image.height;
    deflated = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH) == (last ? Z_STREAM_END : Z_OK) && stream.avail_in == 0;
  }
  const size_t packed_size = stream.total_out;
  deflateEnd(&stream);
  if (!deflated) return {};

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  put_u32(header, uint32_t(image.width));
  put_u32(header, uint32_t(image.height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits a channel, RGB, deflate, adaptive filters, no interlace
  put_chunk(png, "IHDR", header.data(), header.size());
  put_chunk(png, "IDAT", packed.get(), packed_size);
  put_chunk(png, "IEND", nullptr, 0);
  return png;
}

bool write_png(const Image& image, const std::string& path, std::string& error) {
  error.clear();
  if (image.empty()) {
    error = "cannot write " + path + ": image is empty";
    return false;
  }
  const std::vector<uint8_t> png = encode_png(image, Z_DEFAULT_COMPRESSION);
  if (png.empty()) {
    error = "cannot write " + path + ": the picture cannot be compressed";
    return false;
  }
  try {
    write_file(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
  } catch (const HostError& e) {
    error = e.what();
    return false;
  }
  return true;
}

}  // namespace host::raster
