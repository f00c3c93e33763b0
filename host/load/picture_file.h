#pragma once
// Reading a PNG picture file a user hands in (a panel's background), through
// libpng, with its size bounded before any pixel is read.
#include <cstdint>
#include <string>

#include "host/base/image.h"

namespace host {

// The largest picture read, in either direction.
constexpr int max_picture_side = 8192;
// The largest picture file read: the largest picture in 8-bit RGBA, not
// compressed at all.
constexpr uint64_t max_picture_file = uint64_t(max_picture_side) * max_picture_side * 4 + (1 << 20);

// The picture, alpha dropped over black; throws HostError naming the file
// if it cannot be read (or is not a regular file), is not a PNG, or is
// larger than allowed.
Image read_png_file(const std::string& path);

}  // namespace host
