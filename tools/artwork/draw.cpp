/*
 * Draws fills, mottled textures and text on a cairo surface and reduces the result to palette
 * indices. Text goes from a Font through fitted_text, which returns a coverage mask, and
 * Canvas::paint blends a colour through that mask. Fills go through cairo, whereas get() and set()
 * touch the surface memory directly, so row() flushes and set() marks its pixel dirty to keep the
 * two views in step. Quantising comes last, because blending needs full colours.
 */
#include "draw.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace art {

Rgb mix(Rgb from, Rgb to, int weight) {
  // Adding 127 before the division rounds to nearest: from 0 to 30 at weight 10 gives (300 + 127)
  // / 255 = 1. Weights must stay within 0..255, or the result may not fit the byte.
  auto channel = [weight](int a, int b) { return uint8_t((a * (255 - weight) + b * weight + 127) / 255); };
  return Rgb{channel(from.r, to.r), channel(from.g, to.g), channel(from.b, to.b)};
}

// ---------------------------------------------------------------- Palette

int Palette::add(Rgb c) {
  // Looking for a duplicate before checking the size lets a full table still accept colours it
  // already holds.
  const int existing = find(c);
  if (existing >= 0) return existing;
  if (colours_.size() == 256) throw std::runtime_error("palette holds more than 256 colours");
  colours_.push_back(c);
  return int(colours_.size()) - 1;
}

int Palette::find(Rgb c) const {
  for (size_t i = 0; i < colours_.size(); ++i)
    if (colours_[i] == c) return int(i);
  return -1;
}

// An empty palette also returns 0, an index with no entry behind it, so add a colour first.
uint8_t Palette::nearest(Rgb c) const {
  int best = 0;
  long best_distance = -1;
  for (size_t i = 0; i < colours_.size(); ++i) {
    const long dr = long(c.r) - colours_[i].r, dg = long(c.g) - colours_[i].g, db = long(c.b) - colours_[i].b;
    const long d = dr * dr + dg * dg + db * db;
    // The strict comparison keeps the earlier entry on a tie; -1 means that nothing has been
    // compared yet.
    if (best_distance < 0 || d < best_distance) {
      best = int(i);
      best_distance = d;
    }
  }
  return uint8_t(best);
}

// ---------------------------------------------------------------- Font

namespace {

FT_Library freetype() {
  // Initialised on first use and shared by all fonts. If the initialiser throws, the next call
  // tries again. The library is not shut down here, so faces that cairo releases late can still be
  // closed.
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) throw std::runtime_error("cannot initialise FreeType");
    return lib;
  }();
  return library;
}

// cairo identifies user data by the address of the key, so its content does not matter.
const cairo_user_data_key_t kFaceKey{};

void done_face(void* face) { FT_Done_Face(static_cast<FT_Face>(face)); }

}  // namespace

Font::Font(const std::string& path) {
  FT_Face ft = nullptr;
  if (FT_New_Face(freetype(), path.c_str(), 0, &ft) != 0) throw std::runtime_error("cannot open font " + path);
  face_ = cairo_ft_font_face_create_for_ft_face(ft, 0);
  // cairo may keep the face in its caches past our lifetime; let it release
  // the FreeType face when it drops the last reference.
  if (cairo_font_face_set_user_data(face_, &kFaceKey, ft, done_face) != CAIRO_STATUS_SUCCESS) {
    // The callback was not attached, so nothing else would release the FreeType face: both are
    // freed by hand, the cairo face first because it refers to the other.
    cairo_font_face_destroy(face_);
    FT_Done_Face(ft);
    throw std::runtime_error("cannot attach font " + path);
  }
}

// Drops this object's reference only; done_face closes the FreeType face once cairo lets go of the
// last one.
Font::~Font() { cairo_font_face_destroy(face_); }

// ---------------------------------------------------------------- text

namespace {

// Area-average resampling along one axis: source samples [from, to) are
// squeezed into `count` equal cells; returns, per cell, the weights of the
// source samples it overlaps (first sample index, weights).
struct Cell {
  int first;
  std::vector<double> weights;
};

// The weights of a cell add up to 1. Squeezing samples 0..5 into two cells gives a step of 2.5:
// the first cell weighs samples 0, 1, 2 by 0.4, 0.4, 0.2 and the second weighs samples 2, 3, 4 by
// 0.2, 0.4, 0.4. `count` must be positive and `to` greater than `from`.
std::vector<Cell> cells(int from, int to, int count) {
  const double step = double(to - from) / count;
  std::vector<Cell> out(count);
  for (int i = 0; i < count; ++i) {
    const double a = from + step * i, b = from + step * (i + 1);
    Cell& cell = out[i];
    cell.first = int(std::floor(a));
    for (int s = cell.first; s < b; ++s) {
      const double overlap = std::min(b, s + 1.0) - std::max(a, double(s));
      cell.weights.push_back(std::max(0.0, overlap) / step);
    }
  }
  return out;
}

}  // namespace

Coverage fitted_text(const Font& font, const std::string& text, int width, int height) {
  // Outlines are filled unhinted at a large size so that the resampled glyphs
  // keep their designed shapes at any box proportions.
  const double size = 400;
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);

  // Measuring and drawing must use identical settings, or the extents would not match the outline
  // that is filled.
  auto set_font = [&](cairo_t* cr) {
    cairo_set_font_face(cr, font.face());
    cairo_set_font_size(cr, size);
    cairo_set_font_options(cr, options);
  };

  // Text can only be measured through a context, so a one-pixel surface serves until the real size
  // is known.
  cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(probe);
  set_font(cr);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  cairo_destroy(cr);
  cairo_surface_destroy(probe);

  // Leaves room around the glyphs for the rounded origin and the anti-aliased fringe.
  const int margin = 8;
  const int sw = int(std::ceil(extents.width)) + 2 * margin;
  const int sh = int(std::ceil(extents.height)) + 2 * margin;
  cairo_surface_t* big = cairo_image_surface_create(CAIRO_FORMAT_A8, sw, sh);
  cr = cairo_create(big);
  set_font(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
  // The bearings run from the text origin to the ink's top-left corner. With bearings of 20 and
  // -290 the origin goes to (-12, 298), which puts the ink at (8, 8).
  cairo_move_to(cr, std::round(margin - extents.x_bearing), std::round(margin - extents.y_bearing));
  cairo_text_path(cr, text.c_str());
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_font_options_destroy(options);
  cairo_surface_flush(big);
  if (cairo_surface_status(big) != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot render text");

  const uint8_t* data = cairo_image_surface_get_data(big);
  const int stride = cairo_image_surface_get_stride(big);
  // cairo may pad its rows, so addressing goes by stride and not by width.
  auto alpha = [&](int x, int y) { return data[size_t(y) * stride + x]; };

  // Ink box: samples at least half covered, i.e. where the outline really is;
  // the fainter fringe beyond it is left out.
  int x0 = sw, y0 = sh, x1 = -1, y1 = -1;
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x)
      if (alpha(x, y) >= 128) {
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  // Reached for text such as a lone space, where no sample is half covered and x1 keeps its
  // starting value.
  if (x1 < 0) throw std::runtime_error("text has no ink: " + text);

  // The box is inclusive while cells() takes a half-open range, hence the + 1.
  const std::vector<Cell> columns = cells(x0, x1 + 1, width), rows = cells(y0, y1 + 1, height);
  Coverage out{width, height, std::vector<uint8_t>(size_t(width) * height)};
  std::vector<double> line(width);
  std::vector<double> sum(size_t(width) * height, 0.0);
  for (int r = 0; r < height; ++r) {
    const Cell& row = rows[r];
    for (size_t k = 0; k < row.weights.size(); ++k) {
      const int y = row.first + int(k);
      for (int c = 0; c < width; ++c) {
        // One source row squeezed horizontally into column c; the row weight then adds its share
        // to the output pixel.
        double v = 0;
        const Cell& column = columns[c];
        for (size_t j = 0; j < column.weights.size(); ++j) v += column.weights[j] * alpha(column.first + int(j), y);
        sum[size_t(r) * width + c] += row.weights[k] * v;
      }
    }
  }
  // The clamp keeps accumulated floating-point error from wrapping the byte.
  for (size_t i = 0; i < sum.size(); ++i) out.alpha[i] = uint8_t(std::lround(std::min(255.0, sum[i])));
  cairo_surface_destroy(big);
  return out;
}

// ---------------------------------------------------------------- Canvas

Canvas::Canvas(int width, int height)
    : width_(width),
      height_(height),
      surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)),
      cr_(cairo_create(surface_)) {
  // A context created on a failed surface carries that surface's error, so this one check covers
  // both.
  if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot create canvas");
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
}

Canvas::~Canvas() {
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

// Drawing that cairo still holds back must reach memory before the pixels are accessed directly.
// Neither y here nor x in the callers is checked against the canvas size.
uint32_t* Canvas::row(int y) const {
  cairo_surface_flush(surface_);
  return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface_) +
                                     size_t(y) * cairo_image_surface_get_stride(surface_));
}

Rgb Canvas::get(int x, int y) const {
  const uint32_t p = row(y)[x];
  return Rgb{uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
}

void Canvas::set(int x, int y, Rgb c) {
  row(y)[x] = 0xff000000u | (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b;
  // Tells cairo that the memory changed behind its back, so that later drawing does not work from
  // a stale copy.
  cairo_surface_mark_dirty_rectangle(surface_, x, y, 1, 1);
}

void Canvas::fill(const Box& box, Rgb c) {
  cairo_set_source_rgb(cr_, c.r / 255.0, c.g / 255.0, c.b / 255.0);
  cairo_rectangle(cr_, box.x0, box.y0, box.width(), box.height());
  cairo_fill(cr_);
}

// The generator fills the lattice first and then supplies one grain value per pixel in row order,
// so changing the box size or the order of draws changes the whole texture. `ramp` must not be
// empty.
void Canvas::mottle(const Box& box, const std::vector<Rgb>& ramp, uint32_t seed) {
  // Blotches: random values on a lattice every `cell` pixels, bilinearly
  // interpolated in integers. Grain: an independent value per pixel.
  const int cell = 4;
  // Interpolation reads one lattice point beyond the pixel's own cell. For a width of 186 the last
  // pixel lies in cell 46 and reads point 47, so 46 + 2 = 48 points are needed.
  const int lw = box.width() / cell + 2, lh = box.height() / cell + 2;
  Xorshift32 rng(seed);
  std::vector<int> lattice(size_t(lw) * lh);
  for (int& v : lattice) v = int(rng.below(1024));
  const int levels = int(ramp.size());
  for (int y = 0; y < box.height(); ++y) {
    const int ly = y / cell, fy = y % cell;
    for (int x = 0; x < box.width(); ++x) {
      const int lx = x / cell, fx = x % cell;
      auto at = [&](int i, int j) { return lattice[size_t(ly + j) * lw + lx + i]; };
      const int top = at(0, 0) * (cell - fx) + at(1, 0) * fx;
      const int bottom = at(0, 1) * (cell - fx) + at(1, 1) * fx;
      // The four corner weights add up to 16, so dividing by cell * cell returns to the lattice's
      // range.
      const int blotch = (top * (cell - fy) + bottom * fy) / (cell * cell);  // 0..1023
      const int grain = int(rng.below(1024));
      // Blotch and grain count 3 to 2: 600 and 100 give 400, which in a ramp of 24 picks entry 400
      // * 24 / 1024 = 9. The top value 1023 picks entry 23, the last.
      const int value = (3 * blotch + 2 * grain) / 5;                        // 0..1023
      set(box.x0 + x, box.y0 + y, ramp[size_t(value * levels / 1024)]);
    }
  }
}

void Canvas::paint(const Coverage& mask, int x, int y, Rgb colour) {
  for (int j = 0; j < mask.height; ++j)
    for (int i = 0; i < mask.width; ++i)
      if (const int a = mask.at(i, j)) set(x + i, y + j, mix(get(x + i, y + j), colour, a));
}

IndexedImage Canvas::quantise(const Palette& palette) const {
  IndexedImage out{width_, height_, palette.colours(), std::vector<uint8_t>(size_t(width_) * height_)};
  // Remembers the answer per colour, so the palette is searched once for each distinct colour and
  // not for each pixel.
  std::map<Rgb, uint8_t> memo;
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      const Rgb c = get(x, y);
      auto it = memo.find(c);
      if (it == memo.end()) it = memo.emplace(c, palette.nearest(c)).first;
      out.pixels[size_t(y) * width_ + x] = it->second;
    }
  return out;
}

RgbImage Canvas::rgb_image() const {
  RgbImage out{width_, height_, {}};
  out.pixels.reserve(size_t(width_) * height_);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) out.pixels.push_back(get(x, y));
  return out;
}

// Both ends are included: rows 111 to 161 make 51 rows. The range is not checked and must lie
// within the image. The palette is copied whole, so the indices keep their meaning.
IndexedImage copy_rows(const IndexedImage& image, int y0, int y1) {
  IndexedImage out{image.width, y1 - y0 + 1, image.palette, {}};
  out.pixels.assign(image.pixels.begin() + size_t(y0) * image.width, image.pixels.begin() + size_t(y1 + 1) * image.width);
  return out;
}

}  // namespace art
