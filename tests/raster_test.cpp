// How the host places needles by their calibration tables, including values
// beyond either end of a table and tables in descending order.
#include <gtest/gtest.h>

#include <cmath>

#include "host/raster.h"

namespace {

using host::raster::CalibrationPoint;
using host::raster::table_direction;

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

}  // namespace
