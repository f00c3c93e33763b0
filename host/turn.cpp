#include "host/turn.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "host/pixel.h"

namespace host::raster {

Turned turn(const Image& src, double src_x, double src_y, double face_x, double face_y, double angle_degrees,
            int face_width, int face_height) {
  Turned turned;
  if (face_width <= 0 || face_height <= 0 || src.empty()) return turned;
  for (double v : {src_x, src_y, face_x, face_y, angle_degrees})
    if (!std::isfinite(v)) return turned;

  // Exact sine and cosine for quarter turns, so that they map pixels exactly.
  double a = std::fmod(angle_degrees, 360.0);
  if (a < 0) a += 360.0;
  double c, s;
  if (a == 0) { c = 1; s = 0; }
  else if (a == 90) { c = 0; s = 1; }
  else if (a == 180) { c = -1; s = 0; }
  else if (a == 270) { c = 0; s = -1; }
  else { c = std::cos(a * std::numbers::pi / 180.0); s = std::sin(a * std::numbers::pi / 180.0); }

  // Continuous coordinates: pixel (px, py) covers [px, px+1) x [py, py+1), so
  // the named pixels' centres are the pivots.
  const double spx = src_x + 0.5, spy = src_y + 0.5;
  const double fpx = face_x + 0.5, fpy = face_y + 0.5;

  // Bounding box of the turned source rectangle on the face. A clockwise turn
  // on a y-down screen maps (u, v) to (u c - v s, u s + v c).
  double min_x = 1e300, max_x = -1e300, min_y = 1e300, max_y = -1e300;
  const double corners[4][2] = {{0, 0}, {double(src.width), 0}, {double(src.width), double(src.height)},
                                {0, double(src.height)}};
  double corner_x[4], corner_y[4];  // the turned corners, in order around the rectangle
  for (int k = 0; k < 4; ++k) {
    const double u = corners[k][0] - spx, v = corners[k][1] - spy;
    const double fx = fpx + u * c - v * s, fy = fpy + u * s + v * c;
    corner_x[k] = fx;
    corner_y[k] = fy;
    min_x = std::min(min_x, fx); max_x = std::max(max_x, fx);
    min_y = std::min(min_y, fy); max_y = std::max(max_y, fy);
  }
  // Clamped to the picture before any conversion: a shape placed far outside
  // it costs nothing, and no loop below runs past the picture.
  const int x0 = clamped(std::floor(min_x), 0, face_width);
  const int y0 = clamped(std::floor(min_y), 0, face_height);
  const int x1 = clamped(std::ceil(max_x), 0, face_width);
  const int y1 = clamped(std::ceil(max_y), 0, face_height);
  if (x0 >= x1 || y0 >= y1) return turned;

  // The columns a row of face pixels [y, y + 1) can cover: the turned
  // rectangle's x extent within the row, widened by a pixel each side for
  // rounding. Columns outside it have every sample outside the source, so
  // leaving them out changes nothing. Only for positions small enough that
  // the corners are exact to far below a pixel; otherwise the whole box.
  constexpr double exact_range = 1 << 24;
  const bool clip_rows = std::max({std::fabs(spx), std::fabs(spy), std::fabs(fpx), std::fabs(fpy)}) < exact_range &&
                         src.width < exact_range && src.height < exact_range;
  auto row_columns = [&](int y, int& from, int& to) {
    from = x0;
    to = x1;
    if (!clip_rows) return;
    const double top = y - 0.01, bottom = y + 1.01;
    double lo = 1e300, hi = -1e300;
    for (int k = 0; k < 4; ++k) {
      const double ax = corner_x[k], ay = corner_y[k];
      const double bx = corner_x[(k + 1) % 4], by = corner_y[(k + 1) % 4];
      // The part of the edge from a to b (a + t (b - a), t in [0, 1]) within the row.
      double t0 = 0, t1 = 1;
      if (ay == by) {
        if (ay < top || ay > bottom) continue;
      } else {
        double enter = (top - ay) / (by - ay), leave = (bottom - ay) / (by - ay);
        if (enter > leave) std::swap(enter, leave);
        t0 = std::max(t0, enter);
        t1 = std::min(t1, leave);
        if (t0 > t1) continue;
      }
      for (const double t : {t0, t1}) {
        const double x = ax + t * (bx - ax);
        lo = std::min(lo, x);
        hi = std::max(hi, x);
      }
    }
    if (lo > hi) {
      from = to = x0;
      return;
    }
    from = clamped(std::floor(lo) - 1, x0, x1);
    to = clamped(std::ceil(hi) + 1, x0, x1);
  };

  // Each face pixel is sampled at 3x3 evenly spaced points (at 1/6, 1/2 and
  // 5/6 of the pixel). Each point maps back into the source (inverse turn)
  // and takes the nearest source pixel; black or outside points are
  // transparent. The face pixel becomes the average of the covered points'
  // colours blended with its old colour by the fraction covered. A shape of
  // whole pixels drawn unturned reproduces exactly, and the inside of a
  // turned 5-pixel bar is fully covered while its edges are anti-aliased.
  constexpr int n = 3;
  static_assert(n * n == Turned::samples);
  double offsets[n];
  for (int i = 0; i < n; ++i) offsets[i] = (2.0 * i + 1.0) / (2.0 * n);

  // A sample at (u, v) from the face pivot maps to the source point
  // (spx + u c + v s, spy - u s + v c). The column terms spx + u c and
  // spy - u s are worked out once per sample column, the row terms v s and
  // v c once per sample row, and added in the same order as the whole sum,
  // so each point is the same to the last bit.
  std::vector<double> column_x(size_t(x1 - x0) * n), column_y(size_t(x1 - x0) * n);
  for (int dx = x0; dx < x1; ++dx)
    for (int i = 0; i < n; ++i) {
      const double u = dx + offsets[i] - fpx;
      column_x[size_t(dx - x0) * n + i] = spx + u * c;
      column_y[size_t(dx - x0) * n + i] = spy - u * s;
    }
  const double width = src.width, height = src.height;
  const uint32_t* const source = src.pixels.data();
  for (int dy = y0; dy < y1; ++dy) {
    double row_x[n], row_y[n];
    for (int j = 0; j < n; ++j) {
      const double v = dy + offsets[j] - fpy;
      row_x[j] = v * s;
      row_y[j] = v * c;
    }
    int from, to;
    row_columns(dy, from, to);
    for (int dx = from; dx < to; ++dx) {
      const double* sample_x = &column_x[size_t(dx - x0) * n];
      const double* sample_y = &column_y[size_t(dx - x0) * n];
      int covered = 0;
      uint32_t sum_r = 0, sum_g = 0, sum_b = 0;
      for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
          const double sx = sample_x[i] + row_x[j];
          const double sy = sample_y[i] + row_y[j];
          // The source pixel is (floor(sx), floor(sy)): outside exactly
          // when sx or sy is below 0 or at least the size, and within it
          // the truncation. Both sums are finite: each adds a term of at
          // most a few billion to a finite one.
          if (!(sx >= 0 && sy >= 0 && sx < width && sy < height)) continue;
          const uint32_t colour = source[size_t(int(sy)) * size_t(src.width) + size_t(int(sx))];
          if (is_black(colour)) continue;
          ++covered;
          sum_r += red(colour);
          sum_g += green(colour);
          sum_b += blue(colour);
        }
      }
      if (covered == 0) continue;
      turned.pixels.push_back({dx, dy, covered, sum_r, sum_g, sum_b});
    }
  }
  return turned;
}

void blend(Image& dst, const Turned& turned, float brightness) {
  // At full brightness a channel's numerator, the covered samples' sum plus
  // the old value once for each sample not covered, is a whole number of at
  // most 9 x 255 (for pixels as turn makes them); each one's result is
  // worked out once, by the same expression as below, and looked up.
  constexpr int most = Turned::samples * 255;
  static const auto at_full = [] {
    std::array<uint8_t, most + 1> table{};
    for (int numerator = 0; numerator <= most; ++numerator)
      table[size_t(numerator)] = channel(double(numerator) / Turned::samples);
    return table;
  }();
  const bool full = brightness == 1.0f;
  for (const Turned::Pixel& p : turned.pixels) {
    if (p.x >= dst.width || p.y >= dst.height) continue;
    uint32_t& out = dst.at(p.x, p.y);
    const int uncovered = Turned::samples - p.covered;
    auto mix = [&](uint32_t sum, uint8_t old) {
      const uint32_t numerator = sum + uint32_t(old) * uint32_t(uncovered);
      if (full && numerator <= most) return at_full[numerator];
      return channel((double(sum) * brightness + double(old) * uncovered) / Turned::samples);
    };
    out = rgb(mix(p.sum_r, red(out)), mix(p.sum_g, green(out)), mix(p.sum_b, blue(out)));
  }
}

}  // namespace host::raster
