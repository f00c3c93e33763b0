#pragma once
// Where a needle with a calibration table points.
#include <vector>

namespace host::raster {

// One point of a needle's calibration table, in face pixels.
struct CalibrationPoint {
  int x = 0;
  int y = 0;
  double value = 0;
};

// Direction, in degrees clockwise from the face's +x axis (y down), in which
// a needle pivoted at (pivot_x, pivot_y) points for value: each point gives a
// direction from the pivot, values between neighbouring points (by value;
// tables may run in either order) are interpolated along the shorter turn
// between their directions, and values past the first or last point continue
// at the rate of the nearest segment.
double table_direction(const std::vector<CalibrationPoint>& table, double pivot_x, double pivot_y, double value);

}  // namespace host::raster
