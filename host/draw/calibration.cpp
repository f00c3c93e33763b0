#include "host/draw/calibration.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace host::raster {

namespace {

// Wraps a difference of directions into (-180, 180].
double shorter_turn(double degrees) {
  double d = std::fmod(degrees, 360.0);
  if (d <= -180.0) d += 360.0;
  if (d > 180.0) d -= 360.0;
  return d;
}

}  // namespace

double table_direction(const std::vector<CalibrationPoint>& table, double pivot_x, double pivot_y, double value) {
  if (table.empty()) return 0;
  const size_t count = table.size();

  // Direction of every point, unwrapped along the table so that neighbours
  // differ by the shorter turn between them.
  std::vector<double> direction(count);
  for (size_t i = 0; i < count; ++i) {
    const double d = std::atan2(table[i].y - pivot_y, table[i].x - pivot_x) * 180.0 / std::numbers::pi;
    direction[i] = i == 0 ? d : direction[i - 1] + shorter_turn(d - direction[i - 1]);
  }

  double result = direction[0];
  bool found = false;
  // The first segment of neighbouring points whose values enclose value.
  for (size_t i = 0; i + 1 < count && !found; ++i) {
    const double v0 = table[i].value, v1 = table[i + 1].value;
    if (value < std::min(v0, v1) || value > std::max(v0, v1)) continue;
    found = true;
    result = v0 == v1 ? direction[i] : direction[i] + (value - v0) / (v1 - v0) * (direction[i + 1] - direction[i]);
  }
  if (!found && count == 1) {
    result = direction[0];
  } else if (!found) {
    // Past the table's range: continue from the end point nearer in value,
    // at the rate of the segment from it to the nearest point of different
    // value.
    const bool use_front = std::fabs(value - table.front().value) <= std::fabs(value - table.back().value);
    const size_t end = use_front ? 0 : count - 1;
    size_t other = end;
    for (size_t k = 1; k < count; ++k) {
      const size_t idx = use_front ? k : count - 1 - k;
      if (table[idx].value != table[end].value) {
        other = idx;
        break;
      }
    }
    result = direction[end];
    if (other != end) {
      const double rate = (direction[other] - direction[end]) / (table[other].value - table[end].value);
      result += rate * (value - table[end].value);
    }
  }
  return shorter_turn(result);
}

}  // namespace host::raster
