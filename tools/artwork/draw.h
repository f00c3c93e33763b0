// Drawing helpers shared by the modules' artwork: a seeded PRNG, a palette
// with nearest-colour lookup, an RGB canvas backed by a cairo image surface,
// and text fitted exactly into a pixel box.
//
// Everything here is deterministic: no clocks, no std distributions, fonts
// loaded from fixed file paths, and rounding done in integer arithmetic where
// it decides a pixel.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bmp.h"

namespace art {

// Fonts are opened by file path so that the result never depends on how
// fontconfig resolves a family name; the build finds the file.
inline constexpr const char* kSansBold = ARTWORK_SANS_BOLD;

// Inclusive pixel rectangle.
struct Box {
  int x0, y0, x1, y1;
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
  bool contains(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// 32-bit xorshift generator (Marsaglia), fixed by its seed.
class Xorshift32 {
 public:
  explicit Xorshift32(uint32_t seed) : state_(seed ? seed : 0x9e3779b9u) {}
  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // Uniform in [0, n) for small n; the modulo bias is irrelevant here.
  uint32_t below(uint32_t n) { return next() % n; }

 private:
  uint32_t state_;
};

// Linear blend of `from` towards `to` by weight/255, rounded to nearest.
Rgb mix(Rgb from, Rgb to, int weight);

// Ordered colour table of at most 256 entries. Adding a colour already present
// returns its existing index, so ramps may overlap freely.
class Palette {
 public:
  int add(Rgb c);
  // Index of the entry closest in RGB (squared Euclidean distance); ties go to
  // the lower index.
  uint8_t nearest(Rgb c) const;
  int find(Rgb c) const;  // -1 when absent
  const std::vector<Rgb>& colours() const { return colours_; }

 private:
  std::vector<Rgb> colours_;
};

// 8-bit coverage mask (0 = none, 255 = full).
struct Coverage {
  int width = 0, height = 0;
  std::vector<uint8_t> alpha;
  uint8_t at(int x, int y) const { return alpha[size_t(y) * width + x]; }
};

// A FreeType face opened from a font file, usable by cairo.
class Font {
 public:
  explicit Font(const std::string& path);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
  cairo_font_face_t* face() const { return face_; }

 private:
  cairo_font_face_t* face_ = nullptr;
};

// Renders `text` large, finds the ink's bounding box and resamples it (area
// average, independently in x and y) so that the ink fills a width x height
// box exactly: the first and last rows and columns carry ink, nothing lies
// outside.
Coverage fitted_text(const Font& font, const std::string& text, int width, int height);

// RGB drawing surface, row 0 at the top.
class Canvas {
 public:
  Canvas(int width, int height);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  cairo_t* cr() { return cr_; }

  Rgb get(int x, int y) const;
  void set(int x, int y, Rgb c);

  // Solid, pixel-aligned fills (no anti-aliasing).
  void fill(const Box& box, Rgb c);
  void fill_span(int y, int x0, int x1, Rgb c) { fill(Box{x0, y, x1, y}, c); }

  // Fills `box` with a fine mottle whose pixels are all entries of `ramp`
  // (dark to light): smooth blotches a few pixels across plus per-pixel grain.
  void mottle(const Box& box, const std::vector<Rgb>& ramp, uint32_t seed);

  // Composites `colour` through `mask` placed with its top-left at (x, y).
  void paint(const Coverage& mask, int x, int y, Rgb colour);

  // Maps every pixel to its nearest palette entry.
  IndexedImage quantise(const Palette& palette) const;

  // The pixels as they are, for a 24-bit bitmap.
  RgbImage rgb_image() const;

 private:
  uint32_t* row(int y) const;

  int width_, height_;
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

// Rows y0..y1 of `image`, same palette and indices.
IndexedImage copy_rows(const IndexedImage& image, int y0, int y1);

}  // namespace art
