#pragma once
// An RGB picture in host memory: what bitmaps decode to and what the host
// draws into.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // row-major from the top, 0x00RRGGBB

  Image() = default;
  Image(int w, int h, uint32_t fill = 0) : width(w), height(h), pixels(size_t(w) * h, fill) {}
  bool empty() const { return width <= 0 || height <= 0; }
  uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
  uint32_t& at(int x, int y) { return pixels[size_t(y) * width + x]; }
};

constexpr uint32_t rgb(uint8_t r, uint8_t g, uint8_t b) { return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b; }
constexpr uint8_t red(uint32_t c) { return uint8_t(c >> 16); }
constexpr uint8_t green(uint32_t c) { return uint8_t(c >> 8); }
constexpr uint8_t blue(uint32_t c) { return uint8_t(c); }

}  // namespace host
