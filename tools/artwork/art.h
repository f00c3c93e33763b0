// The bitmaps of every module, as drawn by the generator.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "bmp.h"

namespace art {

struct Artwork {
  std::string file;                                // e.g. "4096.bmp"
  std::variant<IndexedImage, RgbImage> image;      // 8-bit palettised or 24-bit
};

struct Module {
  const char* name;                // folder under the output root
  std::vector<Artwork> (*draw)();
};

std::vector<Artwork> ampmeter_artwork();
std::vector<Artwork> navrecv_artwork();

}  // namespace art
