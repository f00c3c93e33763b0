// How the host places needles by their calibration tables, including values
// beyond either end of a table and tables in descending order; and how it
// copies bitmaps onto a face, pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "host/raster.h"

namespace {

using host::raster::CalibrationPoint;
using host::raster::table_direction;
using host::Image;

// An image of random colours, a quarter of them pure black.
Image random_image(int w, int h, std::mt19937& rng) {
  Image image(w, h);
  for (uint32_t& p : image.pixels) p = rng() % 4 == 0 ? 0 : rng() & 0xFFFFFFu;
  return image;
}

// Difference of two directions in degrees, folded into (-180, 180].
double turn(double from, double to) {
  double d = std::fmod(to - from, 360.0);
  if (d <= -180) d += 360;
  if (d > 180) d -= 360;
  return d;
}

TEST(TableDirection, CardTablePointsAndBeyond) {
  // A compass card pivoted at (126,128); values fall counter-clockwise.
  const std::vector<CalibrationPoint> card = {{7, 125, 270}, {127, 0, 180}, {250, 125, 90}, {126, 243, 0}};
  const struct {
    double value, direction;
  } cases[] = {
      {0, 90},      // straight down
      {90, 0},      // right
      {180, -90},   // up
      {270, 180},   // left
      {45, 45},     // halfway between down and right
      {315, 135},   // past the last point, on at the same rate
      {359, 91},
      {-45, 135},   // before the first point
  };
  // The points sit a pixel or two off the quarter directions, so the card's
  // rate varies a little from segment to segment.
  for (const auto& c : cases) {
    EXPECT_NEAR(turn(c.direction, table_direction(card, 126, 128, c.value)), 0.0, 3.0) << c.value;
  }
}

TEST(TableDirection, AmmeterTableIsExactOnItsPointsAndExtrapolates) {
  const std::vector<CalibrationPoint> table = {{38, 31, 0},    {75, 31, 10},   {113, 31, 37},
                                               {144, 31, 93},  {160, 31, 118}, {171, 31, 999}};
  const double pivot_x = 103, pivot_y = 155;
  for (const auto& point : table) {
    const double expected = std::atan2(point.y - pivot_y, point.x - pivot_x) * 180 / M_PI;
    EXPECT_NEAR(turn(expected, table_direction(table, pivot_x, pivot_y, point.value)), 0.0, 1e-9) << point.value;
  }
  // Past the last point the needle keeps turning right at the last segment's
  // rate; before the first it keeps turning left at the first segment's rate.
  const double at_999 = table_direction(table, pivot_x, pivot_y, 999);
  const double at_118 = table_direction(table, pivot_x, pivot_y, 118);
  const double last_rate = turn(at_118, at_999) / (999 - 118);
  EXPECT_NEAR(turn(at_999, table_direction(table, pivot_x, pivot_y, 1500)), last_rate * 501, 1e-6);
  const double first_rate = turn(table_direction(table, pivot_x, pivot_y, 0), table_direction(table, pivot_x, pivot_y, 10)) / 10;
  EXPECT_NEAR(turn(table_direction(table, pivot_x, pivot_y, 0), table_direction(table, pivot_x, pivot_y, -5)),
              -first_rate * 5, 1e-6);
  EXPECT_LT(first_rate * -5, 0);
}

// Every copied pixel is the source's with each channel multiplied by the
// brightness and rounded to nearest (half away from zero), at most 255;
// black is left out unless the copy is opaque; nothing lands off the face.
TEST(Blit, ScalesEachChannelAndClipsToTheFace) {
  std::mt19937 rng(5);
  const Image src = random_image(13, 9, rng);
  const Image face = random_image(20, 16, rng);
  const struct {
    int x, y;
  } places[] = {{3, 2}, {-4, -3}, {15, 12}, {-13, 0}, {20, 0}};
  for (const float brightness : {1.0f, host::raster::dimmed, 0.5f, 0.0f, 1.7f})
    for (const bool opaque : {true, false})
      for (const auto& at : places) {
        Image out = face;
        host::raster::blit(out, src, at.x, at.y, opaque, brightness);
        for (int y = 0; y < face.height; ++y)
          for (int x = 0; x < face.width; ++x) {
            uint32_t expected = face.at(x, y);
            const int sx = x - at.x, sy = y - at.y;
            if (sx >= 0 && sy >= 0 && sx < src.width && sy < src.height && (opaque || src.at(sx, sy) != 0)) {
              expected = 0;
              for (int shift : {16, 8, 0}) {
                const double scaled = std::round(double((src.at(sx, sy) >> shift) & 0xFF) * double(brightness));
                expected |= uint32_t(std::min(scaled, 255.0)) << shift;
              }
            }
            ASSERT_EQ(out.at(x, y), expected) << brightness << " " << opaque << " at " << at.x << "," << at.y
                                              << " pixel " << x << "," << y;
          }
      }
}

}  // namespace

