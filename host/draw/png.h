#pragma once
// PNG output: the one encoder of the host and the tool, zlib at the level a
// caller chooses (the files the tool writes at zlib's default, the live
// bench's pictures fast).
#include <cstdint>
#include <string>
#include <vector>

#include "host/base/image.h"

namespace host::raster {

// The image as an 8-bit RGB PNG, its rows deflated by zlib at level (0 to 9,
// Z_BEST_SPEED to Z_BEST_COMPRESSION, or Z_DEFAULT_COMPRESSION). Empty for
// an empty image, or if zlib fails.
std::vector<uint8_t> encode_png(const Image& image, int level);

// The CRC of a chunk's type and data, as the chunk ends with it; zlib's,
// which gives 0 for no bytes at all.
uint32_t chunk_crc(const uint8_t* bytes, size_t size);

// Writes the image as a PNG at zlib's default level: 3 % larger than at the
// best compression, in a quarter of the time; through PATH.partial
// (host/base/partial_file.h), so that a failure leaves what stood at the
// path. False with a one-line error naming the file and the reason.
bool write_png(const Image& image, const std::string& path, std::string& error);

}  // namespace host::raster
