#pragma once
// A rectangle of pixels: its top-left corner and its size, each an int.
// Its far edges are worked out in 64 bits, so that no corner and size an
// int holds overflows: a module's click area, a panel file's place and a
// gauge shown at a scale may each hold any.
#include <cstdint>
#include <utility>

namespace host {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;

  // One past the last column and row.
  constexpr int64_t right() const { return int64_t(x) + width; }
  constexpr int64_t bottom() const { return int64_t(y) + height; }
  constexpr bool empty() const { return width <= 0 || height <= 0; }
  // Whether pixel (px, py) lies in it.
  constexpr bool contains(int64_t px, int64_t py) const {
    return px >= x && px < right() && py >= y && py < bottom();
  }
  // Whether the two share a pixel.
  constexpr bool intersects(const Rect& o) const {
    return o.x < right() && x < o.right() && o.y < bottom() && y < o.bottom();
  }
  // Whether `inner` lies wholly in it.
  constexpr bool holds(const Rect& inner) const {
    return inner.x >= x && inner.y >= y && inner.right() <= right() && inner.bottom() <= bottom();
  }
  // The pixel in its middle (halves down), in 64 bits so that any has one.
  constexpr std::pair<int64_t, int64_t> middle() const { return {int64_t(x) + width / 2, int64_t(y) + height / 2}; }
};

}  // namespace host
