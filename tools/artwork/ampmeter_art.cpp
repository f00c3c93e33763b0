// Artwork of the ammeter: the face (4096), the needle (8192) and the lower
// band redrawn over the needle (12288). All three are 8-bit palettised.
#include <string>

#include "art.h"
#include "draw.h"

namespace art {
namespace {

constexpr int kFaceWidth = 204, kFaceHeight = 162;
constexpr Rgb kBorder{24, 24, 24};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kFieldBase{41, 49, 66};    // blue-grey dial field
constexpr Rgb kBandDark{0, 0, 0};        // label band, darkest and lightest shade
constexpr Rgb kBandLight{30, 32, 32};

// Inside the border: the dial field above, the label band below.
constexpr Box kField{8, 9, 193, 110};
constexpr Box kBand{8, 111, 193, 151};
constexpr int kBandTop = 111;  // first face row repeated by the 12288 bitmap

constexpr int kMarkTop = 31, kMarkBottom = 45;

struct Label {
  const char* text;
  Box ink;
};
constexpr Label kLabels[] = {
    {"ALT AMPS", {39, 125, 165, 144}},
    {"0", {37, 51, 49, 69}},
    {"30", {89, 52, 115, 70}},
    {"60", {148, 52, 174, 70}},
};

constexpr int kRampLevels = 24;   // mottle shades per surface
constexpr int kBlendLevels = 64;  // white-over-background steps for text edges

std::vector<Rgb> field_ramp() {
  // Brightness from 80 % to 120 % of the base colour.
  std::vector<Rgb> ramp;
  for (int i = 0; i < kRampLevels; ++i) {
    const int percent = 80 + 40 * i / (kRampLevels - 1);
    auto scale = [percent](int c) { return uint8_t((c * percent + 50) / 100); };
    ramp.push_back(Rgb{scale(kFieldBase.r), scale(kFieldBase.g), scale(kFieldBase.b)});
  }
  return ramp;
}

// Starts one step above pure black: the host keys (0,0,0) out as transparent,
// and the band is also drawn over the needle, which must not show through.
std::vector<Rgb> band_ramp() {
  std::vector<Rgb> ramp;
  for (int i = 1; i <= kRampLevels; ++i) ramp.push_back(mix(kBandDark, kBandLight, 255 * i / kRampLevels));
  return ramp;
}

// Fixed colours, both mottle ramps, and white blended over the middle shade
// of each ramp so anti-aliased text edges find a close entry.
Palette face_palette(const std::vector<Rgb>& field, const std::vector<Rgb>& band) {
  Palette palette;
  palette.add(kBorder);
  palette.add(kWhite);
  for (Rgb c : field) palette.add(c);
  for (Rgb c : band) palette.add(c);
  for (const std::vector<Rgb>* ramp : {&field, &band})
    for (int i = 1; i < kBlendLevels; ++i) palette.add(mix((*ramp)[kRampLevels / 2], kWhite, 255 * i / kBlendLevels));
  return palette;
}

// Scale marks, solid white, one span per row from kMarkTop to kMarkBottom.
// The outer marks lean towards the scale's centre as they go down.
struct Span {
  int left, right;
};
Span zero_mark(int row) { return {27 + (row - kMarkTop), 34 + (row - kMarkTop)}; }
Span thirty_mark(int) { return {99, 106}; }
Span sixty_mark(int row) {
  const int k = row - kMarkTop;
  return {174 - (13 * k + 7) / 14, 181 - k};  // left edge rounded from 13/14 px per row
}

IndexedImage draw_face() {
  Canvas canvas(kFaceWidth, kFaceHeight);
  canvas.fill(Box{0, 0, kFaceWidth - 1, kFaceHeight - 1}, kBorder);
  const std::vector<Rgb> field = field_ramp(), band = band_ramp();
  canvas.mottle(kField, field, 0x41314266u);
  canvas.mottle(kBand, band, 0x00202020u);

  for (int row = kMarkTop; row <= kMarkBottom; ++row)
    for (Span (*mark)(int) : {zero_mark, thirty_mark, sixty_mark}) {
      const Span s = mark(row);
      canvas.fill_span(row, s.left, s.right, kWhite);
    }

  const Font font(kSansBold);
  for (const Label& label : kLabels)
    canvas.paint(fitted_text(font, label.text, label.ink.width(), label.ink.height()), label.ink.x0, label.ink.y0, kWhite);

  return canvas.quantise(face_palette(field, band));
}

// The needle: one solid light bar filling the whole bitmap, all nine rows.
// The pivot (3, 5) is set by the needle's record, not drawn.
IndexedImage draw_needle() {
  constexpr Rgb kBar{247, 247, 247};
  Canvas canvas(120, 9);
  canvas.fill(Box{0, 0, 119, 8}, kBar);
  Palette palette;
  palette.add(kBar);
  return canvas.quantise(palette);
}

}  // namespace

std::vector<Artwork> ampmeter_artwork() {
  const IndexedImage face = draw_face();
  std::vector<Artwork> out;
  out.push_back({"4096.bmp", face});
  out.push_back({"8192.bmp", draw_needle()});
  // Drawn over the needle so that its tail disappears behind the label band:
  // the face's own rows, index for index.
  out.push_back({"12288.bmp", copy_rows(face, kBandTop, kFaceHeight - 1)});
  return out;
}

}  // namespace art
