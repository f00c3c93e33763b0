/*
 * Fills both sRGB lookup tables once, during static initialisation, so converting a pixel costs an
 * index rather than a pow; brightness goes through the same curve.
 */
#include "host/draw/linear_light.h"

#include <cmath>

namespace host::raster {
namespace {

double decoded(double srgb) { return srgb <= 0.04045 ? srgb / 12.92 : std::pow((srgb + 0.055) / 1.055, 2.4); }
double encoded(double linear) { return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055; }

}  // namespace

namespace linear_tables {

// Value 1 becomes 20 (1 / 255 / 12.92 * 65535 = 19.9), which to_srgb takes back to 1.
const std::array<uint16_t, 256> to_linear = [] {
  std::array<uint16_t, 256> t{};
  for (int v = 0; v < 256; ++v) t[size_t(v)] = uint16_t(std::lround(decoded(v / 255.0) * 65535));
  return t;
}();

const std::array<uint8_t, 65536> to_srgb = [] {
  std::array<uint8_t, 65536> t{};
  for (size_t v = 0; v < t.size(); ++v) t[v] = uint8_t(std::lround(encoded(double(v) / 65535) * 255));
  return t;
}();

}  // namespace linear_tables

// Brightness above 1 is clamped, so the factor never exceeds 65536; 0.5 gives 14027, about 0.214.
uint32_t linear_factor(float brightness) {
  if (brightness == 1.0f) return 65536;
  return uint32_t(std::lround(decoded(std::clamp(double(brightness), 0.0, 1.0)) * 65536));
}

}  // namespace host::raster
