#pragma once
// Colour channels in linear light, 16 bits (0 to 65535), for blending
// partly covered pixels as light mixes rather than as sRGB numbers do.
#include <algorithm>
#include <array>
#include <cstdint>

namespace host::raster {

namespace linear_tables {
extern const std::array<uint16_t, 256> to_linear;
extern const std::array<uint8_t, 65536> to_srgb;
}  // namespace linear_tables

// An sRGB channel value in linear light.
inline uint16_t to_linear(uint8_t srgb) { return linear_tables::to_linear[srgb]; }
// A linear-light value (0 to 65535) as the nearest sRGB channel value.
inline uint8_t to_srgb(uint32_t linear) { return linear_tables::to_srgb[std::min<uint32_t>(linear, 65535)]; }
// Brightness as a factor on linear light, in 16.16 fixed point (65536 is
// 1): a colour dimmed in sRGB numbers is close to its linear light times it.
uint32_t linear_factor(float brightness);

}  // namespace host::raster
