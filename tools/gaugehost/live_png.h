#pragma once
// PNG for the live bench's pictures: made many times a second, so made for
// speed (zlib at its fastest, each row less its left neighbour) rather than
// size; the tool's files come from the host's own PNG writer.
#include <cstdint>
#include <vector>

#include "host/image.h"

namespace gaugehost {

std::vector<uint8_t> live_png(const host::Image& image);

}  // namespace gaugehost
