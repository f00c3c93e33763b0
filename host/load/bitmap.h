#pragma once
// Decoding the bitmaps a module carries as resources.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/base/image.h"

namespace host::raster {

// Decodes a packed DIB as a bitmap resource stores it (BITMAPINFOHEADER,
// palette, bottom-up or top-down rows, 8-bit palettised or 24-bit).
// Returns an empty image and sets error for anything else, and for a
// bitmap of more than max_pixels pixels.
Image decode_dib(const uint8_t* data, size_t size, std::string& error, uint64_t max_pixels = UINT64_MAX);

}  // namespace host::raster
