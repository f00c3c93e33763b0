#include "host/draw/turn.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "host/draw/linear_light.h"
#include "host/draw/pixel.h"

namespace host::raster {

Cutout cutout(const Image& image, bool opaque) {
  Cutout out;
  out.width = image.width;
  out.height = image.height;
  out.pixels.assign(image.pixels.size() + 1, 0);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const uint32_t colour = image.pixels[i] & 0xFFFFFFu;
    out.pixels[i] = opaque || colour != 0 ? colour | 0xFF000000u : 0;
  }
  return out;
}

namespace {

constexpr int n = 3;  // samples a side of a face pixel
static_assert(n * n == Turned::samples);

// Sample points in 16.16 fixed point: a sum of a column term and a row term
// each rounded to 2^-16, within 2^-16 of the sum in doubles. Where that sum
// lies within `fixed_doubt` of a whole source pixel the fixed-point floor
// may differ from the double one, and the sample is worked out again in
// doubles: the pixel each sample takes is exactly the one the doubles give.
constexpr int fixed_bits = 16;
constexpr double fixed_one = 1 << fixed_bits;
constexpr int32_t fixed_doubt = 3;
// Sums stay far within 32 bits for bitmaps up to this side and sample
// points within a few pixels of the bitmap.
constexpr int fixed_largest_side = 8192;

uint32_t to_fixed(double v) { return uint32_t(int64_t(std::llround(v * fixed_one))); }

// A resampled bitmap has partial coverage at its edges already: each face
// pixel takes one sample at its centre, interpolated between the four
// source pixels around it (in 16.16 fixed point, weights of 1/256), over
// the columns `row_columns` gives each row. Each face pixel the sample
// covers goes to emit(x, y, sum_r, sum_g, sum_b, sum_a).
template <typename Columns, typename Emit>
void sample_filtered(const Cutout& src, double spx, double spy, double fpx, double fpy, double c, double s_x,
                     double s_y, int x0, int x1, int y0, int y1, const Columns& row_columns, Emit&& emit) {
  const int32_t width = src.width, height = src.height;
  const uint32_t outside = uint32_t(width) * uint32_t(height);
  const uint64_t* const pixels = src.linear.data();
  const uint8_t* const square_covers =
      src.square_covers.size() == size_t(width) * size_t(height) ? src.square_covers.data() : nullptr;
  // Interpolation between pixel centres: the sample point less half a pixel.
  std::vector<int64_t> column_x(size_t(x1 - x0)), column_y(size_t(x1 - x0));
  for (int dx = x0; dx < x1; ++dx) {
    const double u = dx + 0.5 - fpx;
    column_x[size_t(dx - x0)] = std::llround((spx - 0.5 + u * c) * fixed_one);
    column_y[size_t(dx - x0)] = std::llround((spy - 0.5 - u * s_y) * fixed_one);
  }
  for (int dy = y0; dy < y1; ++dy) {
    int from, to;
    row_columns(dy, from, to);
    const double v = dy + 0.5 - fpy;
    const int64_t row_x = std::llround(v * s_x * fixed_one), row_y = std::llround(v * c * fixed_one);
    for (int dx = from; dx < to; ++dx) {
      const int64_t px = column_x[size_t(dx - x0)] + row_x, py = column_y[size_t(dx - x0)] + row_y;
      const int64_t ix = px >> fixed_bits, iy = py >> fixed_bits;
      uint64_t p00, p10, p01, p11;
      if (uint64_t(ix) < uint64_t(width - 1) && uint64_t(iy) < uint64_t(height - 1)) {
        // All four within the bitmap, as most are.
        if (square_covers && !square_covers[size_t(iy) * size_t(width) + size_t(ix)]) continue;
        const uint64_t* const at = pixels + (size_t(iy) * size_t(width) + size_t(ix));
        p00 = at[0];
        p10 = at[1];
        p01 = at[width];
        p11 = at[width + 1];
      } else {
        if (ix < -1 || iy < -1 || ix >= width || iy >= height) continue;
        auto at = [&](int64_t x, int64_t y) {
          return x >= 0 && y >= 0 && x < width && y < height ? uint32_t(y) * uint32_t(width) + uint32_t(x)
                                                             : outside;
        };
        p00 = pixels[at(ix, iy)];
        p10 = pixels[at(ix + 1, iy)];
        p01 = pixels[at(ix, iy + 1)];
        p11 = pixels[at(ix + 1, iy + 1)];
      }
      if ((p00 | p10 | p01 | p11) == 0) continue;  // all four transparent
      const uint64_t fx = uint64_t(px >> (fixed_bits - 8)) & 0xFF, fy = uint64_t(py >> (fixed_bits - 8)) & 0xFF;
      // Across, then down, then rounded once: each lane the sum of the four
      // pixels by the products of their weights, exact. Two lanes a word,
      // each in 32 bits of its own, which it never outgrows (at most
      // 65535 x 65536 + 32768), so the halves never carry into each other.
      auto lanes = [&](int shift) {
        constexpr uint64_t apart = 0x0000FFFF0000FFFFu;
        const uint64_t top = (p00 >> shift & apart) * (256 - fx) + (p10 >> shift & apart) * fx;
        const uint64_t bottom = (p01 >> shift & apart) * (256 - fx) + (p11 >> shift & apart) * fx;
        return top * (256 - fy) + bottom * fy + 0x0000800000008000u;
      };
      const uint64_t alpha_green = lanes(16), red_blue = lanes(0);
      const uint32_t a = uint32_t(alpha_green >> 48);
      if (a == 0) continue;
      emit(dx, dy, uint32_t(red_blue >> 48), uint32_t(alpha_green >> 16) & 0xFFFF, uint32_t(red_blue >> 16) & 0xFFFF,
           a);
    }
  }
}

// A pixel of a resampled bitmap mixed into its old colour in linear light:
// the old colour weighs what the samples leave uncovered.
class FilteredMix {
 public:
  FilteredMix(int per_pixel, float brightness)
      : factor_(linear_factor(brightness)),
        whole_(uint64_t(per_pixel) * 65535),
        per_whole_(1.0 / double(whole_ * 65536)),
        whole_at_full_(factor_ == 65536 && whole_ == 65535) {}

  uint32_t operator()(uint32_t old, uint32_t sum_r, uint32_t sum_g, uint32_t sum_b, uint32_t sum_a) const {
    // Wholly covered by one sample at full brightness, a pixel does not
    // depend on the old colour, and the expression below gives each channel
    // its sum unchanged (sum x 65536 x 65535 over 65535 x 65536, which the
    // doubles work out to no less than the sum for every sum).
    if (whole_at_full_ && sum_a >= whole_) return rgb(to_srgb(sum_r), to_srgb(sum_g), to_srgb(sum_b));
    return mixed(old, sum_r, sum_g, sum_b, sum_a);
  }

 private:
  uint32_t mixed(uint32_t old, uint32_t sum_r, uint32_t sum_g, uint32_t sum_b, uint32_t sum_a) const {
    const uint64_t uncovered = whole_ - std::min<uint64_t>(sum_a, whole_);
    // Through signed integers, which convert to and from doubles in one
    // step: the numerator is below 2^51, the quotient below 2^17, so each
    // converts to exactly the value it would unsigned.
    auto mix = [&](uint32_t sum, uint8_t under) {
      const uint64_t numerator = sum * factor_ * 65535 + to_linear(under) * uncovered * 65536;
      return to_srgb(uint32_t(int64_t(double(int64_t(numerator)) * per_whole_)));
    };
    return rgb(mix(sum_r, red(old)), mix(sum_g, green(old)), mix(sum_b, blue(old)));
  }

  uint64_t factor_, whole_;
  double per_whole_;
  bool whole_at_full_;
};

// Turns src as placed: a cutout at its own size into `turned`; a resampled
// one's pixels each to emit_filtered(x, y, sum_r, sum_g, sum_b, sum_a), so
// that turning into a list and turning straight onto a picture share every
// step but the last.
template <typename Emit>
void turn_as_placed(const Cutout& src, const TurnPlacement& at, int face_width, int face_height, Turned& turned,
                    Emit&& emit_filtered) {
  const size_t pixel_count = size_t(src.width) * size_t(src.height) + 1;
  if (face_width <= 0 || face_height <= 0 || src.empty() ||
      (src.binary ? src.pixels.size() : src.linear.size()) != pixel_count)
    return;
  for (double v : {at.src_x, at.src_y, at.face_x, at.face_y, at.angle_degrees, at.aspect})
    if (!std::isfinite(v)) return;
  if (!(at.aspect > 0)) return;

  // Exact sine and cosine for quarter turns, so that they map pixels exactly.
  double a = std::fmod(at.angle_degrees, 360.0);
  if (a < 0) a += 360.0;
  double c, s;
  if (a == 0) { c = 1; s = 0; }
  else if (a == 90) { c = 0; s = 1; }
  else if (a == 180) { c = -1; s = 0; }
  else if (a == 270) { c = 0; s = -1; }
  else { c = std::cos(a * std::numbers::pi / 180.0); s = std::sin(a * std::numbers::pi / 180.0); }
  // The sine as it acts along each axis of an unevenly scaled face; both are
  // s itself on an even one.
  const double s_x = s * at.aspect, s_y = s * (1 / at.aspect);

  const double spx = at.src_x, spy = at.src_y;
  const double fpx = at.face_x, fpy = at.face_y;

  // Bounding box of the turned source rectangle on the face. A source point
  // (u, v) from the pivot lands at (u c - v s_x, u s_y + v c) from it.
  double min_x = 1e300, max_x = -1e300, min_y = 1e300, max_y = -1e300;
  const double corners[4][2] = {{0, 0}, {double(src.width), 0}, {double(src.width), double(src.height)},
                                {0, double(src.height)}};
  double corner_x[4], corner_y[4];  // the turned corners, in order around the rectangle
  for (int k = 0; k < 4; ++k) {
    const double u = corners[k][0] - spx, v = corners[k][1] - spy;
    const double fx = fpx + u * c - v * s_x, fy = fpy + u * s_y + v * c;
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
  if (x0 >= x1 || y0 >= y1) return;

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

  if (!src.binary) {
    turned.per_pixel = 1;
    sample_filtered(src, spx, spy, fpx, fpy, c, s_x, s_y, x0, x1, y0, y1, row_columns, emit_filtered);
    return;
  }

  // Each face pixel is sampled at 3x3 evenly spaced points (at 1/6, 1/2 and
  // 5/6 of the pixel). Each point maps back into the source (inverse turn)
  // and takes the nearest source pixel; points outside are transparent. The
  // face pixel takes the sum of the points' coverage and premultiplied
  // colours; blending mixes them with its old colour by the coverage. A
  // shape of whole pixels drawn unturned reproduces exactly, and the inside
  // of a turned 5-pixel bar is fully covered while its edges are
  // anti-aliased.
  double offsets[n];
  for (int i = 0; i < n; ++i) offsets[i] = (2.0 * i + 1.0) / (2.0 * n);

  // A sample at (u, v) from the face pivot maps to the source point
  // (spx + u c + v s_x, spy - u s_y + v c). The column terms spx + u c and
  // spy - u s_y are worked out once per sample column, the row terms v s_x
  // and v c once per sample row, and added in the same order as the whole
  // sum, so each point is the same to the last bit.
  const size_t columns = size_t(x1 - x0) * n;
  std::vector<double> column_x(columns), column_y(columns);
  for (int dx = x0; dx < x1; ++dx)
    for (int i = 0; i < n; ++i) {
      const double u = dx + offsets[i] - fpx;
      column_x[size_t(dx - x0) * n + i] = spx + u * c;
      column_y[size_t(dx - x0) * n + i] = spy - u * s_y;
    }
  // The source pixel of the sample at (sx, sy) is (floor(sx), floor(sy)):
  // outside exactly when sx or sy is below 0 or at least the size, and
  // within it the truncation. Outside ones take the transparent pixel after
  // the source's last. Both sums are finite: each adds a term of at most a
  // few billion to a finite one.
  const double width = src.width, height = src.height;
  const uint32_t outside = uint32_t(src.width) * uint32_t(src.height);
  auto exact_index = [&](double sx, double sy) -> uint32_t {
    if (!(sx >= 0 && sy >= 0 && sx < width && sy < height)) return outside;
    return uint32_t(int(sy)) * uint32_t(src.width) + uint32_t(int(sx));
  };

  const bool fixed = clip_rows && src.width <= fixed_largest_side && src.height <= fixed_largest_side &&
                     at.aspect >= 0.125 && at.aspect <= 8;
  std::vector<uint32_t> column_fx, column_fy;
  if (fixed) {
    column_fx.resize(columns);
    column_fy.resize(columns);
    for (size_t k = 0; k < columns; ++k) {
      column_fx[k] = to_fixed(column_x[k]);
      column_fy[k] = to_fixed(column_y[k]);
    }
  }
  // The source pixel of each sample of one row of face pixels, by sample
  // row; and which samples the fixed-point sum left in doubt.
  std::vector<uint32_t> index[n];
  for (auto& row : index) row.resize(columns);
  std::vector<uint8_t> doubt(columns);
  const int32_t src_width = src.width, src_height = src.height;

  for (int dy = y0; dy < y1; ++dy) {
    int from, to;
    row_columns(dy, from, to);
    if (from >= to) continue;
    const size_t first = size_t(from - x0) * n, last = size_t(to - x0) * n;
    for (int j = 0; j < n; ++j) {
      const double v = dy + offsets[j] - fpy;
      const double row_x = v * s_x, row_y = v * c;
      uint32_t* const out = index[j].data();
      if (!fixed) {
        for (size_t k = first; k < last; ++k) out[k] = exact_index(column_x[k] + row_x, column_y[k] + row_y);
        continue;
      }
      // Plain arithmetic over arrays, without branches, so that the
      // compiler works several samples a step.
      const uint32_t fx = to_fixed(row_x), fy = to_fixed(row_y);
      const uint32_t* const cx = column_fx.data();
      const uint32_t* const cy = column_fy.data();
      uint8_t* const unsure = doubt.data();
      uint8_t any_unsure = 0;
      for (size_t k = first; k < last; ++k) {
        const int32_t px = int32_t(cx[k] + fx), py = int32_t(cy[k] + fy);
        const int32_t ix = px >> fixed_bits, iy = py >> fixed_bits;
        const uint8_t u = uint8_t(((px - fixed_doubt) >> fixed_bits != (px + fixed_doubt) >> fixed_bits) |
                                  ((py - fixed_doubt) >> fixed_bits != (py + fixed_doubt) >> fixed_bits));
        const bool in = uint32_t(ix) < uint32_t(src_width) && uint32_t(iy) < uint32_t(src_height);
        out[k] = in ? uint32_t(iy) * uint32_t(src_width) + uint32_t(ix) : outside;
        unsure[k] = u;
        any_unsure |= u;
      }
      if (any_unsure)
        for (size_t k = first; k < last; ++k)
          if (unsure[k]) out[k] = exact_index(column_x[k] + row_x, column_y[k] + row_y);
    }
    if (src.binary) {
      // Each face pixel's nine samples summed two channels to a word: at
      // most 9 x 255 a channel, so the halves never carry into each other.
      const uint32_t* const pixels = src.pixels.data();
      for (int dx = from; dx < to; ++dx) {
        const size_t k = size_t(dx - x0) * n;
        uint32_t red_blue = 0, alpha_green = 0;
        for (int j = 0; j < n; ++j)
          for (int i = 0; i < n; ++i) {
            const uint32_t p = pixels[index[j][k + size_t(i)]];
            red_blue += p & 0x00FF00FFu;
            alpha_green += (p >> 8) & 0x00FF00FFu;
          }
        const uint32_t sum_a = alpha_green >> 16;
        if (sum_a == 0) continue;
        turned.pixels.push_back(
            {dx, dy, int(sum_a / 255), red_blue >> 16, alpha_green & 0xFFFFu, red_blue & 0xFFFFu, sum_a});
      }
    } else {
      const uint64_t* const pixels = src.linear.data();
      for (int dx = from; dx < to; ++dx) {
        const size_t k = size_t(dx - x0) * n;
        uint32_t sum_r = 0, sum_g = 0, sum_b = 0, sum_a = 0;
        for (int j = 0; j < n; ++j)
          for (int i = 0; i < n; ++i) {
            const uint64_t p = pixels[index[j][k + size_t(i)]];
            sum_a += uint32_t(p >> 48);
            sum_r += uint32_t(p >> 32) & 0xFFFFu;
            sum_g += uint32_t(p >> 16) & 0xFFFFu;
            sum_b += uint32_t(p) & 0xFFFFu;
          }
        if (sum_a == 0) continue;
        turned.pixels.push_back({dx, dy, 0, sum_r, sum_g, sum_b, sum_a});
      }
    }
  }
}

}  // namespace

void note_squares(Cutout& cutout) {
  if (cutout.binary || cutout.empty() || cutout.linear.size() != size_t(cutout.width) * size_t(cutout.height) + 1)
    return;
  const size_t width = size_t(cutout.width), height = size_t(cutout.height);
  cutout.square_covers.assign(width * height, 0);
  for (size_t y = 0; y < height; ++y)
    for (size_t x = 0; x < width; ++x) {
      const size_t right = std::min(x + 1, width - 1), below = std::min(y + 1, height - 1);
      const uint64_t* const linear = cutout.linear.data();
      cutout.square_covers[y * width + x] = (linear[y * width + x] | linear[y * width + right] |
                                             linear[below * width + x] | linear[below * width + right]) != 0;
    }
}

Turned turn(const Cutout& src, const TurnPlacement& at, int face_width, int face_height) {
  Turned turned;
  turned.binary = src.binary;
  turn_as_placed(src, at, face_width, face_height, turned,
                 [&](int x, int y, uint32_t sum_r, uint32_t sum_g, uint32_t sum_b, uint32_t sum_a) {
                   turned.pixels.push_back({x, y, 0, sum_r, sum_g, sum_b, sum_a});
                 });
  return turned;
}

void turn_onto(Image& dst, const Cutout& src, const TurnPlacement& at, float brightness) {
  if (src.binary) {
    blend(dst, turn(src, at, dst.width, dst.height), brightness);
    return;
  }
  const FilteredMix mix(1, brightness);
  Turned unused;
  turn_as_placed(src, at, dst.width, dst.height, unused,
                 [&](int x, int y, uint32_t sum_r, uint32_t sum_g, uint32_t sum_b, uint32_t sum_a) {
                   uint32_t& out = dst.at(x, y);
                   out = mix(out, sum_r, sum_g, sum_b, sum_a);
                 });
}

Turned turn(const Image& src, double src_x, double src_y, double face_x, double face_y, double angle_degrees,
            int face_width, int face_height) {
  // Continuous coordinates: the named pixels' centres are the pivots.
  return turn(cutout(src, false), {src_x + 0.5, src_y + 0.5, face_x + 0.5, face_y + 0.5, angle_degrees}, face_width,
              face_height);
}

void blend(Image& dst, const Turned& turned, float brightness) {
  // At full brightness a channel's numerator, the covered samples' sum plus
  // the old value once for each sample not covered, is a whole number of at
  // most 9 x 255 (for pixels as turn makes them from a binary cutout); each
  // one's result is worked out once, by the same expression as below, and
  // looked up.
  constexpr int most = Turned::samples * 255;
  static const auto at_full = [] {
    std::array<uint8_t, most + 1> table{};
    for (int numerator = 0; numerator <= most; ++numerator)
      table[size_t(numerator)] = channel(double(numerator) / Turned::samples);
    return table;
  }();
  const bool full = brightness == 1.0f;
  const FilteredMix filtered(turned.per_pixel, brightness);
  for (const Turned::Pixel& p : turned.pixels) {
    if (p.x >= dst.width || p.y >= dst.height) continue;
    uint32_t& out = dst.at(p.x, p.y);
    if (turned.binary) {
      const int uncovered = Turned::samples - p.covered;
      auto mix = [&](uint32_t sum, uint8_t old) {
        const uint32_t numerator = sum + uint32_t(old) * uint32_t(uncovered);
        if (full && numerator <= most) return at_full[numerator];
        return channel((double(sum) * brightness + double(old) * uncovered) / Turned::samples);
      };
      out = rgb(mix(p.sum_r, red(out)), mix(p.sum_g, green(out)), mix(p.sum_b, blue(out)));
    } else {
      out = filtered(out, p.sum_r, p.sum_g, p.sum_b, p.sum_a);
    }
  }
}

}  // namespace host::raster
