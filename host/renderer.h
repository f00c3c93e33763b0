#pragma once
// Drawing a gauge: reads each element of the chain through the record
// offsets, asks the element for its value or text (gauge_life), and hands
// the raster plain numbers: where, which bitmap, how far turned or moved,
// how bright.
#include <string>

#include "host/image.h"

namespace host {

class ModuleInstance;
class VariableStore;

// Draws the gauge's chain from the root at the bitmaps' native size, skipping
// hidden elements. Throws HostError when a call into the module fails, a
// bitmap is missing or undecodable, or text cannot be drawn.
Image render_gauge(ModuleInstance& module, const VariableStore& store, const std::string& gauge);

}  // namespace host
