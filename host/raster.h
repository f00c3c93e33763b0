#pragma once
// Pure drawing, one concern a file: decoding bitmaps (bitmap.h), copying
// them onto a face (blit.h), turning them (turn.h), where a needle with a
// calibration table points (calibration.h), text (text.h) and PNG output
// (png.h). Knows nothing about modules or records; the panel host decides
// what to draw where.
#include "host/bitmap.h"
#include "host/blit.h"
#include "host/calibration.h"
#include "host/png.h"
#include "host/text.h"
#include "host/turn.h"

namespace host::raster {

// Brightness of elements drawn without the luminous bit while the panel
// lights are on.
constexpr float dimmed = 0.35f;

}  // namespace host::raster
