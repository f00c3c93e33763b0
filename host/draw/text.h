#pragma once
// Drawing the text of string elements.
#include <cstdint>
#include <string>

#include "host/base/image.h"

namespace host::raster {

// Draws text in Liberation Sans, centred horizontally and vertically in the
// box, in colour (0x00RRGGBB), at a pixel height that fits the box. False,
// with a one-line error naming the font file, if the font cannot be loaded.
bool draw_text(Image& dst, const std::string& text, int box_x, int box_y, int box_w, int box_h, uint32_t colour,
               float brightness, std::string& error);

// The font file draw_text uses: where the build found Liberation Sans,
// unless the environment variable GAUGEHOST_FONT names another file.
std::string font_path();

}  // namespace host::raster
