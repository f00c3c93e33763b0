#include "host/draw/text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "host/load/file_bytes.h"
#include "host/base/host_error.h"
#include "host/draw/pixel.h"

// The single-file library is compiled here with internal linkage, so that
// another translation unit embedding it cannot clash with this copy.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

namespace host::raster {

namespace {

struct Font {
  std::vector<unsigned char> data;
  stbtt_fontinfo info{};
  std::string error;  // empty once the font is loaded
};

// Far more than any TrueType font of Latin letters takes.
constexpr uint64_t max_font_file = 64 << 20;

Font load_font(const std::string& path) {
  Font f;
  try {
    f.data = read_file_bytes(path, max_font_file, "the font");
  } catch (const HostError& e) {
    f.error = e.what();
    return f;
  }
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
  const int baseline_px = baseline_near ? to_int32(std::floor(baseline)) : 0;
  const float shift_y = float(baseline - baseline_px);

  double pen = pen_start;
  std::vector<unsigned char> coverage;
  for (size_t i = 0; i < cps.size(); ++i) {
    if (!baseline_near || !(std::fabs(pen) < far)) {
      pen += glyph_advance(info, cps, i) * scale;
      continue;
    }
    const int pen_px = to_int32(std::floor(pen));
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

}  // namespace host::raster
