#include "host/raster.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "frame/convert.h"

// Both single-file libraries are compiled here with internal linkage, so that
// another translation unit embedding them cannot clash with these copies.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace host::raster {

namespace {

constexpr double pi = 3.14159265358979323846;

uint32_t read_u32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
int32_t read_i32(const uint8_t* p) { return int32_t(read_u32(p)); }
uint16_t read_u16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// A pixel coordinate or count from a continuous value: converted by the
// project's one conversion (NaN gives 0, beyond the 32-bit range saturates),
// then clamped to [lo, hi] in integers, so no value is ever out of range.
int clamped(double value, int lo, int hi) { return std::clamp<int>(truncate_to_int32(value), lo, hi); }

// A colour channel from a continuous value: rounded to nearest, halves away
// from zero (as std::round, without its library call), then clamped to
// [0, 255]; NaN gives 0. Below 255 the fraction value - whole is exact.
uint8_t channel(double value) {
  if (!(value > 0)) return 0;
  if (value >= 255) return 255;
  const int whole = int(value);
  return uint8_t(whole + (value - whole >= 0.5 ? 1 : 0));
}

// One channel multiplied by brightness, rounded to nearest and clamped.
uint8_t scale_channel(uint8_t c, float brightness) { return channel(double(c) * double(brightness)); }

uint32_t scale_colour(uint32_t c, float brightness) {
  if (brightness == 1.0f) return c & 0xFFFFFFu;
  return rgb(scale_channel(red(c), brightness), scale_channel(green(c), brightness),
             scale_channel(blue(c), brightness));
}

bool is_black(uint32_t c) { return (c & 0xFFFFFFu) == 0; }

// Wraps a difference of directions into (-180, 180].
double shorter_turn(double degrees) {
  double d = std::fmod(degrees, 360.0);
  if (d <= -180.0) d += 360.0;
  if (d > 180.0) d -= 360.0;
  return d;
}

const char* compression_name(uint32_t compression) {
  switch (compression) {
    case 1: return " (RLE8)";
    case 2: return " (RLE4)";
    case 3: return " (bit fields)";
    case 4: return " (JPEG)";
    case 5: return " (PNG)";
    default: return "";
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Bitmap decoding

Image decode_dib(const uint8_t* data, size_t size, std::string& error, uint64_t max_pixels) {
  error.clear();
  if (data == nullptr || size < 4) {
    error = "bitmap data truncated: no header";
    return {};
  }
  const uint32_t header_size = read_u32(data);
  if (header_size != 40 && header_size != 52 && header_size != 56 && header_size != 108 && header_size != 124) {
    error = "unsupported bitmap: header size " + std::to_string(header_size) + " (expected 40, 108 or 124)";
    return {};
  }
  if (size < header_size) {
    error = "bitmap data truncated: header needs " + std::to_string(header_size) + " bytes, resource has " +
            std::to_string(size);
    return {};
  }
  const int32_t width = read_i32(data + 4);
  const int32_t height_field = read_i32(data + 8);
  const uint16_t bit_count = read_u16(data + 14);
  const uint32_t compression = read_u32(data + 16);
  const uint32_t colours_used = read_u32(data + 32);

  if (compression != 0) {
    error = "unsupported bitmap compression " + std::to_string(compression) + compression_name(compression) +
            ": only uncompressed bitmaps are supported";
    return {};
  }
  if (bit_count != 8 && bit_count != 24) {
    error = "unsupported bitmap: " + std::to_string(bit_count) + " bits per pixel";
    return {};
  }
  if (width <= 0 || height_field == 0 || height_field == INT32_MIN) {
    error = "invalid bitmap size " + std::to_string(width) + "x" + std::to_string(height_field);
    return {};
  }
  const bool top_down = height_field < 0;
  const int64_t height = top_down ? -int64_t(height_field) : int64_t(height_field);
  if (uint64_t(width) * uint64_t(height) > max_pixels) {
    error = "bitmap of " + std::to_string(width) + "x" + std::to_string(height) + " pixels is more than the " +
            std::to_string(max_pixels) + " pixels left of the module's budget for decoded bitmaps";
    return {};
  }

  // The palette follows the header. An 8-bit bitmap with biClrUsed 0 has the
  // full 256 entries; a 24-bit bitmap may still carry an (unused) palette.
  uint64_t palette_entries = colours_used;
  if (bit_count == 8) {
    if (palette_entries == 0) palette_entries = 256;
    if (palette_entries > 256) {
      error = "invalid bitmap: " + std::to_string(colours_used) + " palette entries for 8 bits per pixel";
      return {};
    }
  }
  const uint64_t palette_offset = header_size;
  const uint64_t pixel_offset = palette_offset + palette_entries * 4;
  if (pixel_offset > size) {
    error = "bitmap data truncated: palette of " + std::to_string(palette_entries) + " entries does not fit";
    return {};
  }
  uint32_t palette[256] = {};
  if (bit_count == 8) {
    for (uint64_t i = 0; i < palette_entries; ++i) {
      const uint8_t* e = data + palette_offset + i * 4;
      palette[i] = rgb(e[2], e[1], e[0]);
    }
  }

  // Rows are padded to a multiple of 4 bytes. The last row's padding is not
  // required to be present.
  const uint64_t row_bytes = uint64_t(width) * (bit_count / 8);
  const uint64_t stride = (row_bytes + 3) & ~uint64_t(3);
  const uint64_t needed = stride * uint64_t(height - 1) + row_bytes;
  const uint64_t available = size - pixel_offset;
  if (needed > available) {
    error = "bitmap data truncated: " + std::to_string(width) + "x" + std::to_string(height) + " at " +
            std::to_string(bit_count) + " bits per pixel needs " + std::to_string(needed) + " bytes of pixels, " +
            std::to_string(available) + " present";
    return {};
  }

  Image image(static_cast<int>(width), static_cast<int>(height));
  const uint8_t* pixels = data + pixel_offset;
  for (int64_t y = 0; y < height; ++y) {
    const int64_t stored_row = top_down ? y : height - 1 - y;
    const uint8_t* row = pixels + uint64_t(stored_row) * stride;
    uint32_t* out = image.pixels.data() + size_t(y) * size_t(width);
    if (bit_count == 8) {
      // Indices past the palette's end have no colour; they read as black.
      for (int32_t x = 0; x < width; ++x) out[x] = row[x] < palette_entries ? palette[row[x]] : 0;
    } else {
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t* p = row + size_t(x) * 3;
        out[x] = rgb(p[2], p[1], p[0]);
      }
    }
  }
  return image;
}

// ---------------------------------------------------------------------------
// Compositing

void blit(Image& dst, const Image& src, int x, int y, bool opaque, float brightness) {
  if (dst.empty() || src.empty()) return;
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = int(std::min<int64_t>(dst.width, int64_t(x) + src.width));
  const int y1 = int(std::min<int64_t>(dst.height, int64_t(y) + src.height));
  if (x0 >= x1 || y0 >= y1) return;
  // Each channel value scaled once, not once a pixel: the same rounding as
  // scale_colour, looked up. At full brightness a colour is only masked.
  const bool full = brightness == 1.0f;
  uint8_t scaled[256];
  if (!full)
    for (int v = 0; v < 256; ++v) scaled[v] = scale_channel(uint8_t(v), brightness);
  const int count = x1 - x0;
  for (int dy = y0; dy < y1; ++dy) {
    const uint32_t* in = src.pixels.data() + size_t(dy - y) * src.width + (x0 - x);
    uint32_t* out = dst.pixels.data() + size_t(dy) * dst.width + x0;
    if (full && opaque) {
      for (int i = 0; i < count; ++i) out[i] = in[i] & 0xFFFFFFu;
    } else if (full) {
      // Without a branch, so that the compiler copies several pixels a step.
      for (int i = 0; i < count; ++i) {
        const uint32_t c = in[i] & 0xFFFFFFu;
        const uint32_t keep = c == 0 ? 0xFFFFFFFFu : 0u;
        out[i] = (out[i] & keep) | c;
      }
    } else {
      for (int i = 0; i < count; ++i) {
        const uint32_t c = in[i];
        if (!opaque && is_black(c)) continue;
        out[i] = rgb(scaled[red(c)], scaled[green(c)], scaled[blue(c)]);
      }
    }
  }
}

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
  else { c = std::cos(a * pi / 180.0); s = std::sin(a * pi / 180.0); }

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

void draw_rotated(Image& dst, const Image& src, double src_x, double src_y, double face_x, double face_y,
                  double angle_degrees, float brightness) {
  if (dst.empty()) return;
  blend(dst, turn(src, src_x, src_y, face_x, face_y, angle_degrees, dst.width, dst.height), brightness);
}

// ---------------------------------------------------------------------------
// Calibration tables

double table_direction(const std::vector<CalibrationPoint>& table, double pivot_x, double pivot_y, double value) {
  if (table.empty()) return 0;
  const size_t count = table.size();

  // Direction of every point, unwrapped along the table so that neighbours
  // differ by the shorter turn between them.
  std::vector<double> direction(count);
  for (size_t i = 0; i < count; ++i) {
    const double d = std::atan2(table[i].y - pivot_y, table[i].x - pivot_x) * 180.0 / pi;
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

// ---------------------------------------------------------------------------
// Text

namespace {

struct Font {
  std::vector<unsigned char> data;
  stbtt_fontinfo info{};
  std::string error;  // empty once the font is loaded
};

Font load_font(const std::string& path) {
  Font f;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    f.error = "cannot open the font " + path + ": " + std::strerror(errno);
    return f;
  }
  f.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  const int offset = f.data.empty() ? -1 : stbtt_GetFontOffsetForIndex(f.data.data(), 0);
  if (offset < 0 || stbtt_InitFont(&f.info, f.data.data(), offset) == 0) f.error = "the font " + path + " is not a TrueType font";
  return f;
}

// Loaded once per path, so that a changed GAUGEHOST_FONT takes effect.
const Font& liberation_sans() {
  static std::string loaded_path;
  static Font font;
  const std::string path = font_path();
  if (path != loaded_path || (font.error.empty() && font.data.empty())) {
    font = load_font(path);
    loaded_path = path;
  }
  return font;
}

// Code points of a UTF-8 string; a byte that does not start a valid sequence
// stands for itself (Latin-1).
std::vector<int> code_points(const std::string& text) {
  std::vector<int> out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    int extra = b >= 0xF0 && b < 0xF8 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    if (b >= 0xF8) extra = 0;
    int cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    bool valid = i + extra < text.size();
    for (int k = 1; valid && k <= extra; ++k) {
      const unsigned char cont = static_cast<unsigned char>(text[i + k]);
      if ((cont & 0xC0) != 0x80) valid = false;
      else cp = (cp << 6) | (cont & 0x3F);
    }
    if (extra > 0 && !valid) {
      out.push_back(b);
      i += 1;
    } else {
      out.push_back(cp);
      i += size_t(extra) + 1;
    }
  }
  return out;
}

// Advance of the i-th code point in font units, kerning with the next included.
double glyph_advance(const stbtt_fontinfo& info, const std::vector<int>& cps, size_t i) {
  int advance = 0, bearing = 0;
  stbtt_GetCodepointHMetrics(&info, cps[i], &advance, &bearing);
  if (i + 1 < cps.size()) advance += stbtt_GetCodepointKernAdvance(&info, cps[i], cps[i + 1]);
  return advance;
}

// Advance width of the text in font units, kerning included.
double advance_units(const stbtt_fontinfo& info, const std::vector<int>& cps) {
  double width = 0;
  for (size_t i = 0; i < cps.size(); ++i) width += glyph_advance(info, cps, i);
  return width;
}

}  // namespace

std::string font_path() {
  const char* chosen = std::getenv("GAUGEHOST_FONT");
  return chosen && *chosen ? chosen : HOST_FONT_PATH;
}

bool draw_text(Image& dst, const std::string& text, int box_x, int box_y, int box_w, int box_h, uint32_t colour,
               float brightness, std::string& error) {
  const Font& font = liberation_sans();
  if (!font.error.empty()) {
    error = font.error;
    return false;
  }
  if (text.empty() || box_w <= 0 || box_h <= 0 || dst.empty()) return true;
  // The text stays within its box (its descenders and accents within a box
  // height of it): a box that far from the picture draws nothing.
  if (int64_t(box_x) + box_w + box_h <= 0 || int64_t(box_y) + 2 * int64_t(box_h) <= 0 ||
      int64_t(box_x) - box_h >= dst.width || int64_t(box_y) - box_h >= dst.height)
    return true;
  const stbtt_fontinfo& info = font.info;
  const std::vector<int> cps = code_points(text);

  // Pixel height (ascent to descent) of 0.8 of the box, made smaller if the
  // text would be wider than the box. Each glyph is rasterised whole, so the
  // height is capped at twice the picture's larger side, which bounds the
  // work and memory a huge box could ask for; no gauge comes near it.
  const float max_height = 2.0f * float(std::max(dst.width, dst.height));
  float scale = stbtt_ScaleForPixelHeight(&info, std::min(0.8f * float(box_h), max_height));
  const double units = advance_units(info, cps);
  if (units * scale > box_w && units > 0) scale = float(box_w / units);
  if (scale <= 0) return true;

  // Horizontally the advance width is centred (leading spaces count, so
  // right-aligned numbers keep their place). Vertically the cap height is
  // centred, which centres digits and capitals; it is the height of 'H', or
  // of the ascent when the font has no 'H'.
  int ascent = 0, descent = 0, line_gap = 0;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &line_gap);
  double cap_units = ascent;
  int hx0, hy0, hx1, hy1;
  if (stbtt_FindGlyphIndex(&info, 'H') != 0 && stbtt_GetCodepointBox(&info, 'H', &hx0, &hy0, &hx1, &hy1))
    cap_units = hy1;
  const double pen_start = box_x + (box_w - units * scale) / 2.0;
  const double baseline = box_y + (box_h + cap_units * scale) / 2.0;

  // A glyph whose pen or baseline lies further out than any picture reaches
  // is passed over, so the positions below are always small integers.
  constexpr double far = 1 << 24;
  const uint32_t ink = scale_colour(colour, brightness);
  const bool baseline_near = std::fabs(baseline) < far;
  const int baseline_px = baseline_near ? truncate_to_int32(std::floor(baseline)) : 0;
  const float shift_y = float(baseline - baseline_px);

  double pen = pen_start;
  std::vector<unsigned char> coverage;
  for (size_t i = 0; i < cps.size(); ++i) {
    if (!baseline_near || !(std::fabs(pen) < far)) {
      pen += glyph_advance(info, cps, i) * scale;
      continue;
    }
    const int pen_px = truncate_to_int32(std::floor(pen));
    const float shift_x = float(pen - pen_px);
    int gx0, gy0, gx1, gy1;
    stbtt_GetCodepointBitmapBoxSubpixel(&info, cps[i], scale, scale, shift_x, shift_y, &gx0, &gy0, &gx1, &gy1);
    const int gw = gx1 - gx0, gh = gy1 - gy0;
    // The glyph's top-left pixel on the picture, and the part of the glyph
    // that lies on it; a glyph wholly outside is not rasterised.
    const int64_t left = int64_t(pen_px) + gx0, top = int64_t(baseline_px) + gy0;
    const int64_t first_x = std::max<int64_t>(0, -left), last_x = std::min<int64_t>(gw, dst.width - left);
    const int64_t first_y = std::max<int64_t>(0, -top), last_y = std::min<int64_t>(gh, dst.height - top);
    if (first_x < last_x && first_y < last_y) {
      coverage.assign(size_t(gw) * gh, 0);
      stbtt_MakeCodepointBitmapSubpixel(&info, coverage.data(), gw, gh, gw, scale, scale, shift_x, shift_y, cps[i]);
      for (int64_t y = first_y; y < last_y; ++y) {
        const int py = int(top + y);
        for (int64_t x = first_x; x < last_x; ++x) {
          const int px = int(left + x);
          const int a = coverage[size_t(y) * gw + size_t(x)];
          if (a == 0) continue;
          uint32_t& out = dst.at(px, py);
          auto mix = [a](uint8_t fg, uint8_t bg) { return uint8_t((fg * a + bg * (255 - a) + 127) / 255); };
          out = rgb(mix(red(ink), red(out)), mix(green(ink), green(out)), mix(blue(ink), blue(out)));
        }
      }
    }
    pen += glyph_advance(info, cps, i) * scale;
  }
  return true;
}

// ---------------------------------------------------------------------------
// PNG output

bool write_png(const Image& image, const std::string& path, std::string& error) {
  error.clear();
  if (image.empty()) {
    error = "cannot write " + path + ": image is empty";
    return false;
  }
  std::vector<unsigned char> rgb_bytes(size_t(image.width) * image.height * 3);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    rgb_bytes[i * 3 + 0] = red(image.pixels[i]);
    rgb_bytes[i * 3 + 1] = green(image.pixels[i]);
    rgb_bytes[i * 3 + 2] = blue(image.pixels[i]);
  }
  errno = 0;
  if (stbi_write_png(path.c_str(), image.width, image.height, 3, rgb_bytes.data(), image.width * 3) == 0) {
    const int saved = errno;
    error = "cannot write " + path;
    if (saved != 0) error += std::string(": ") + std::strerror(saved);
    return false;
  }
  return true;
}

}  // namespace host::raster
