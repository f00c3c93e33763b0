#pragma once
// What a gauge's picture is drawn from, read in one pass before anything is
// drawn: each element the chain shows, with the values its callbacks give
// (needle values, slider and sprite values, texts), its bitmap, where it
// lands and how bright. Every call into the module a picture needs is made
// here, in chain order, and nowhere in the drawing; two passes that give
// equal inputs draw equal pictures.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/base/image.h"

namespace host {

class ModuleInstance;
class Simulator;

// One element as it is drawn on the face, in face pixels.
struct DrawnElement {
  enum class Kind : uint8_t {
    image,   // a static image, opaque, its top-left corner at (x, y)
    icon,    // an icon or a slider, pure black transparent, at (x, y)
    turned,  // a needle or a sprite: (src_x, src_y) of the bitmap on (face_x, face_y), turned clockwise
    text,    // a string in its box at (x, y)
  };
  Kind kind = Kind::image;
  size_t index = 0;  // in the chain, for errors
  uint32_t address = 0;
  const Image* bitmap = nullptr;  // none for text
  float brightness = 1;
  int x = 0, y = 0;
  double src_x = 0, src_y = 0, face_x = 0, face_y = 0, angle = 0;
  std::string text;
  int box_width = 0, box_height = 0;
  uint32_t colour = 0;  // 0x00RRGGBB
  bool operator==(const DrawnElement&) const = default;
};

struct GaugeScene {
  const Image* face = nullptr;  // the root's bitmap: the picture's own size
  std::vector<DrawnElement> elements;  // in chain order, hidden ones left out
  bool operator==(const GaugeScene&) const = default;
};

// Refreshes the elements' variables, asks the elements for their values and
// texts, and reads where and how each is drawn. Throws HostError when a call
// into the module fails or a bitmap is missing or undecodable.
GaugeScene gauge_scene(ModuleInstance& module, const Simulator& simulator, const std::string& gauge);

}  // namespace host
