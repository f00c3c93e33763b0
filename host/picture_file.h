#pragma once
// Reading a PNG picture file a user hands in (a panel's background), through
// libpng, with its size bounded before any pixel is read.
#include <string>

#include "host/image.h"

namespace host {

// The largest picture read, in either direction.
constexpr int max_picture_side = 8192;

// The picture, alpha dropped over black; throws HostError naming the file
// if it cannot be read, is not a PNG, or is larger than allowed.
Image read_png_file(const std::string& path);

}  // namespace host
