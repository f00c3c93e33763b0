// The one rectangle type: a pixel at a far edge is outside, rectangles that
// only touch share no pixel, and corners and sizes at the ends of an int
// give the answer the plain numbers do (an edge worked out in an int would
// wrap round and turn the answer over).
#include <gtest/gtest.h>

#include <climits>

#include "host/base/rect.h"

namespace {

constexpr int int_max = INT_MAX, int_min = INT_MIN;

TEST(Rect, EdgesAndIntsAtTheirEnds) {
  const struct {
    const char* what;
    host::Rect r;
    int64_t px, py;
    bool contains;
  } points[] = {
      {"the corner", {10, 20, 5, 4}, 10, 20, true},
      {"the last pixel", {10, 20, 5, 4}, 14, 23, true},
      {"past the right edge", {10, 20, 5, 4}, 15, 20, false},
      {"past the bottom edge", {10, 20, 5, 4}, 10, 24, false},
      {"left of it", {10, 20, 5, 4}, 9, 20, false},
      {"an empty one", {10, 20, 0, 4}, 10, 20, false},
      {"reaching past the largest int", {int_max - 1, int_max - 1, int_max, int_max}, int_max, int_max, true},
      {"as wide as the largest int", {10, 10, int_max, 1}, 20, 10, true},
      {"from the smallest int", {int_min, int_min, int_max, int_max}, -2, -2, true},
      {"a negative size", {0, 0, int_min, 1}, 0, 0, false},
  };
  for (const auto& c : points) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.r.contains(c.px, c.py), c.contains);
  }

  const struct {
    const char* what;
    host::Rect a, b;
    bool intersects, a_holds_b;
  } pairs[] = {
      {"apart", {0, 0, 10, 10}, {20, 0, 10, 10}, false, false},
      {"touching at an edge", {0, 0, 10, 10}, {10, 0, 10, 10}, false, false},
      {"sharing a column", {0, 0, 10, 10}, {9, 9, 10, 10}, true, false},
      {"one inside the other", {0, 0, 10, 10}, {2, 3, 4, 5}, true, true},
      {"the same", {0, 0, 10, 10}, {0, 0, 10, 10}, true, true},
      {"out over the far edge", {0, 0, 10, 10}, {5, 5, 6, 2}, true, false},
      {"far off", {0, 0, 100, 100}, {int_max, int_max, int_max, int_max}, false, false},
      {"from inside to past the largest int", {0, 0, 100, 100}, {5, 5, int_max, int_max}, true, false},
      {"reaching past the largest int", {int_max - 10, 0, int_max, 10}, {int_max - 1, 0, 1, 10}, true, true},
      {"a panel and a place past its edge by the largest int", {0, 0, 500, 300}, {10, 10, int_max, 10}, true, false},
  };
  for (const auto& c : pairs) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.a.intersects(c.b), c.intersects);
    EXPECT_EQ(c.b.intersects(c.a), c.intersects);
    EXPECT_EQ(c.a.holds(c.b), c.a_holds_b);
  }

  EXPECT_EQ(host::Rect({int_max, int_min, int_max, int_max}).middle(),
            std::pair(int64_t(int_max) + int_max / 2, int64_t(int_min) + int_max / 2));
  EXPECT_EQ(host::Rect({int_max, int_max, 1, 1}).right(), int64_t(int_max) + 1);
}

}  // namespace
