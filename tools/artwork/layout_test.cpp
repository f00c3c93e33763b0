// layout_test <root>: reads the bitmaps under <root> and checks the layout the
// gauges rely on (ampmeter: border, scale marks, text boxes, band and needle
// geometry; navrecv: sizes, transparent surroundings, placement and
// orientation probes), plus the BMP writer against its own reader.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cmath>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bmp.h"

using art::DecodedBmp;
using art::Rgb;

namespace {

// Counts failed checks for the whole run. Only expect() raises it, and a failed check lets later
// ones go on, so one run can report several problems before main turns a non-zero count into exit
// status 1.
int failures = 0;

// Prints the message and counts a failure when `ok` is false; returns `ok`.
bool expect(bool ok, const char* format, ...) {
  if (!ok) {
    ++failures;
    std::va_list args;
    va_start(args, format);
    std::fputs("FAIL: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
  }
  // Handing the condition back lets callers guard what depends on it, as in "if (!expect(...))
  // return;", so a wrong size is reported once and the pixel reads that rely on it are skipped.
  return ok;
}

std::string str(Rgb c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

bool load(const std::string& path, DecodedBmp& bmp) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!expect(art::read_file(path, bytes), "cannot read %s", path.c_str())) return false;
  return expect(art::decode_bmp(bytes, bmp, error), "%s: %s", path.c_str(), error.c_str());
}

struct Box {
  int x0, y0, x1, y1;  // inclusive
  bool contains(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// ------------------------------------------------------------ BMP writer

// Odd widths exercise the row padding; the decoder rejects any header,
// offset, size or padding that is not exactly as written.
void test_bmp_round_trip() {
  // These widths give every padding length in both formats: at 8 bits, widths 1, 2, 3 and 4 need
  // 3, 2, 1 and 0 bytes; at 24 bits they need 1, 2, 3 and 0.
  const int sizes[][2] = {{1, 1}, {2, 3}, {3, 2}, {4, 4}, {5, 3}, {7, 1}};
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    art::IndexedImage indexed{w, h, {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {1, 2, 3}}, {}};
    art::RgbImage rgb{w, h, {}};
    for (int i = 0; i < w * h; ++i) {
      // The indices cycle 1, 0, 3, 2, so four pixels or more use the whole palette.
      indexed.pixels.push_back(uint8_t((i * 3 + 1) % 4));
      // The three channels follow different formulas, so swapped channels show up. The casts wrap:
      // at i = 15, red is 555 - 512 = 43.
      rgb.pixels.push_back(Rgb{uint8_t(i * 37), uint8_t(255 - i * 11), uint8_t(i * 5 + 9)});
    }
    for (int bits : {8, 24}) {
      const std::vector<uint8_t> bytes = bits == 8 ? art::encode_bmp(indexed) : art::encode_bmp(rgb);
      // Rows are padded to whole 32-bit words. Three 24-bit pixels are 72 bits, (72 + 31) / 32 = 3
      // words, so 12 bytes for 9 bytes of data.
      const size_t stride = ((size_t(w) * bits + 31) / 32) * 4;
      const size_t colours = bits == 8 ? 4 : 0;
      // 54 is the 14-byte file header plus the 40-byte info header, and each colour table entry
      // takes 4 bytes. A 5x3 image is 54 + 16 + 8 * 3 = 94 bytes at 8 bits and 54 + 16 * 3 = 102
      // at 24.
      expect(bytes.size() == 54 + 4 * colours + stride * h, "%dx%d %d-bit: file is %zu bytes", w, h, bits, bytes.size());
      DecodedBmp back;
      std::string error;
      if (!expect(art::decode_bmp(bytes, back, error), "%dx%d %d-bit: %s", w, h, bits, error.c_str())) continue;
      expect(back.bits_per_pixel == bits && back.width == w && back.height == h && back.colours_used == colours,
             "%dx%d %d-bit: header read back as %dx%d %d-bit, %u colours", w, h, bits, back.width, back.height,
             back.bits_per_pixel, back.colours_used);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const Rgb want = bits == 8 ? indexed.rgb(x, y) : rgb.rgb(x, y);
          expect(back.rgb(x, y) == want, "%dx%d %d-bit: pixel (%d,%d) read back as %s, wrote %s", w, h, bits, x, y,
                 str(back.rgb(x, y)).c_str(), str(want).c_str());
        }
      // Bottom-up: the first stored row is the picture's last.
      const size_t first = 54 + 4 * colours;
      // The round trip alone would pass if writer and reader shared the same wrong row order, so
      // this looks at the raw byte. For 3x2 it must be 2, the index of pixel (0,1), while the top
      // left pixel holds 1.
      if (bits == 8) expect(bytes[first] == indexed.index(0, h - 1), "%dx%d 8-bit: rows not stored bottom-up", w, h);
    }
  }
}

// ------------------------------------------------------------ ampmeter

constexpr Rgb kBorder{24, 24, 24}, kWhite{255, 255, 255};

// The functions return the first and last white column, both inclusive, for a given row, so
// upright and slanted marks share one description.
struct Mark {
  const char* name;
  int (*left)(int row);
  int (*right)(int row);
};
// The outer marks lean towards the middle going down: "0" runs from columns 27..34 on row 31 to
// 41..48 on row 45, "60" from 174..181 to 161..167. Adding 7 before dividing by 14 rounds to the
// nearest column: on row 45, (182 + 7) / 14 = 13.
const Mark kMarks[] = {
    {"0", [](int r) { return 27 + (r - 31); }, [](int r) { return 34 + (r - 31); }},
    {"30", [](int) { return 99; }, [](int) { return 106; }},
    {"60", [](int r) { return 174 - (13 * (r - 31) + 7) / 14; }, [](int r) { return 181 - (r - 31); }},
};

bool in_mark(int x, int y) {
  // The column formulas would carry on past the ends of the marks, so the row limit has to come
  // first.
  if (y < 31 || y > 45) return false;
  for (const Mark& m : kMarks)
    if (x >= m.left(y) && x <= m.right(y)) return true;
  return false;
}

struct Text {
  const char* text;
  Box ink;
};
// These boxes are used in two opposite ways: test_face exempts their pixels from the background
// check and also demands ink on all four edges. Together this pins the extent of each text, so a
// box can be neither too small nor too large.
const Text kTexts[] = {
    {"ALT AMPS", {39, 125, 165, 144}},
    {"0", {37, 51, 49, 69}},
    {"30", {89, 52, 115, 70}},
    {"60", {148, 52, 174, 70}},
};

// An upper limit on max_channel means dark in every channel, and a lower limit on min_channel
// means bright in every channel. Pure red passes neither a "dark" nor a "white" test.
int max_channel(Rgb c) { return std::max({c.r, c.g, c.b}); }
int min_channel(Rgb c) { return std::min({c.r, c.g, c.b}); }

void test_face(const DecodedBmp& face) {
  if (!expect(face.bits_per_pixel == 8 && face.width == 204 && face.height == 162,
              "4096: expected 8-bit 204x162, got %d-bit %dx%d", face.bits_per_pixel, face.width, face.height))
    return;
  expect(face.colours_used == face.palette.size(), "4096: biClrUsed differs from the colour table");

  // Border.
  int wrong = 0;
  for (int y = 0; y < 162; ++y)
    for (int x = 0; x < 204; ++x) {
      // The frame is uneven: 8 columns on the left, 10 on the right, 9 rows at the top and 10 at
      // the bottom. That leaves columns 8..193 and rows 9..151, the range the background loop
      // below walks.
      const bool border = x <= 7 || x >= 194 || y <= 8 || y >= 152;
      // The counter comes last in the condition, so only wrong pixels advance it. The three checks
      // in this loop share it and report at most five pixels between them; further ones are
      // neither printed nor counted.
      if (border && face.rgb(x, y) != kBorder && wrong++ < 5)
        expect(false, "4096: border pixel (%d,%d) is %s", x, y, str(face.rgb(x, y)).c_str());
      // (Anti-aliased text may legitimately quantise to the border grey.)
      const bool text = std::any_of(std::begin(kTexts), std::end(kTexts), [&](const Text& t) { return t.ink.contains(x, y); });
      if (!border && !text && face.rgb(x, y) == kBorder && wrong++ < 5)
        expect(false, "4096: border colour inside the frame at (%d,%d)", x, y);
      // Black is the host's transparent colour; the face has no holes.
      if (face.rgb(x, y) == Rgb{0, 0, 0} && wrong++ < 5) expect(false, "4096: pure black at (%d,%d)", x, y);
    }

  // Marks: exact white spans on rows 31..45, background right beside them.
  for (const Mark& m : kMarks)
    for (int y = 31; y <= 45; ++y) {
      for (int x = m.left(y); x <= m.right(y); ++x)
        expect(face.rgb(x, y) == kWhite, "4096: mark %s, (%d,%d) is %s, not white", m.name, x, y,
               str(face.rgb(x, y)).c_str());
      // The neighbours on both sides must be background, at most 90 in every channel. For "30"
      // these are columns 98 and 107, so a mark one column too wide fails here.
      expect(max_channel(face.rgb(m.left(y) - 1, y)) <= 90 && max_channel(face.rgb(m.right(y) + 1, y)) <= 90,
             "4096: mark %s row %d is wider than columns %d..%d", m.name, y, m.left(y), m.right(y));
    }
  // Checks the formulas in kMarks against fixed end columns, independent of the bitmap. Anyone who
  // moves a mark must change these numbers too.
  expect(kMarks[0].left(31) == 27 && kMarks[0].right(45) == 48 && kMarks[2].left(45) == 161 &&
             kMarks[2].right(45) == 167,
         "mark table does not match the scale");

  // Everything else inside the frame is mottled background: the blue-grey
  // field above row 111, the near-black band below.
  wrong = 0;
  for (int y = 9; y <= 151; ++y)
    for (int x = 8; x <= 193; ++x) {
      if (in_mark(x, y)) continue;
      if (std::any_of(std::begin(kTexts), std::end(kTexts), [&](const Text& t) { return t.ink.contains(x, y); }))
        continue;
      const Rgb c = face.rgb(x, y);
      // Rows up to 110 need more blue than red, with blue between 48 and 90; from row 111 on, no
      // channel may exceed 32. Row 111 is also where test_band starts its comparison.
      const bool ok = y <= 110 ? (c.b > c.r && c.b >= 48 && max_channel(c) <= 90) : max_channel(c) <= 32;
      if (!ok && wrong++ < 5)
        expect(false, "4096: (%d,%d) is %s, not background (stray ink?)", x, y, str(c).c_str());
    }

  // Text: the box's outer rows and columns all carry clear ink, and the
  // strokes reach full white.
  for (const Text& t : kTexts) {
    // One pixel with all channels at 128 or more is enough, so a row holding only faint
    // anti-aliased edges does not count as inked.
    auto inked_row = [&](int y) {
      for (int x = t.ink.x0; x <= t.ink.x1; ++x)
        if (min_channel(face.rgb(x, y)) >= 128) return true;
      return false;
    };
    auto inked_column = [&](int x) {
      for (int y = t.ink.y0; y <= t.ink.y1; ++y)
        if (min_channel(face.rgb(x, y)) >= 128) return true;
      return false;
    };
    expect(inked_row(t.ink.y0) && inked_row(t.ink.y1), "4096: \"%s\" does not reach rows %d and %d", t.text,
           t.ink.y0, t.ink.y1);
    expect(inked_column(t.ink.x0) && inked_column(t.ink.x1), "4096: \"%s\" does not reach columns %d and %d",
           t.text, t.ink.x0, t.ink.x1);
    int white = 0;
    for (int y = t.ink.y0; y <= t.ink.y1; ++y)
      for (int x = t.ink.x0; x <= t.ink.x1; ++x) white += face.rgb(x, y) == kWhite;
    expect(white >= 10, "4096: \"%s\" has only %d solid white pixels", t.text, white);
  }
}

void test_band(const DecodedBmp& band, const DecodedBmp& face) {
  if (!expect(band.bits_per_pixel == 8 && band.width == 204 && band.height == 51,
              "12288: expected 8-bit 204x51, got %d-bit %dx%d", band.bits_per_pixel, band.width, band.height))
    return;
  // The loop below compares palette indices, and equal indices mean equal colours only if both
  // tables match.
  expect(band.palette == face.palette, "12288: colour table differs from 4096's");
  // This flag sits in both loop conditions, so the first difference ends the whole scan with a
  // single failure. Band rows 0..50 map to face rows 111..161, the last row of the face.
  bool same = true;
  for (int y = 0; y < 51 && same; ++y)
    for (int x = 0; x < 204 && same; ++x)
      same = expect(band.index(x, y) == face.index(x, y + 111), "12288: (%d,%d) differs from 4096 (%d,%d)", x, y, x,
                    y + 111);
}

void test_needle(const DecodedBmp& needle) {
  if (!expect(needle.bits_per_pixel == 8 && needle.width == 120 && needle.height == 9,
              "8192: expected 8-bit 120x9, got %d-bit %dx%d", needle.bits_per_pixel, needle.width, needle.height))
    return;
  // One solid bar: every pixel of every row.
  const Rgb want{247, 247, 247};
  // The break leaves only the inner loop, so each bad row is reported once, nine failures at most.
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 120; ++x)
      if (!expect(needle.rgb(x, y) == want, "8192: (%d,%d) is %s, expected %s", x, y, str(needle.rgb(x, y)).c_str(),
                  str(want).c_str()))
        break;
  }
}

// ------------------------------------------------------------ navrecv

// Every navrecv bitmap is 24-bit. Element bitmaps are drawn with pure black
// as the transparent colour: their corners are black unless the shape reaches
// into them (the TO/FROM triangles; probes check their other corners), and
// shapes that fill the whole bitmap hold no pure black at all.
enum class Kind { kBackground, kElement, kReachesCorners, kFilled };
// The name has no extension and doubles as the key under which test_navrecv stores the bitmap and
// the other tables refer to it.
struct NavBitmap {
  const char* file;
  int width, height;
  Kind kind;
};
// Only bitmaps listed here are loaded. An entry in the tables below that names some other file is
// skipped without a failure, so a new bitmap has to be added here first.
const NavBitmap kNavBitmaps[] = {
    {"256", 252, 254, Kind::kBackground}, {"262", 49, 49, Kind::kElement},   {"268", 206, 206, Kind::kElement},
    {"272", 16, 184, Kind::kElement},     {"259", 13, 31, Kind::kFilled},    {"284", 27, 12, Kind::kFilled},
    {"265", 5, 143, Kind::kFilled},       {"287", 143, 5, Kind::kFilled},    {"294", 26, 23, Kind::kReachesCorners},
    {"297", 23, 21, Kind::kReachesCorners},     {"281", 145, 145, Kind::kElement}, {"300", 145, 145, Kind::kElement},
    {"291", 145, 145, Kind::kElement},    {"303", 145, 145, Kind::kElement}, {"278", 20, 9, Kind::kElement},
    {"KI_FROM", 20, 9, Kind::kElement},   {"307", 49, 49, Kind::kElement},   {"310", 206, 206, Kind::kElement},
    {"313", 14, 154, Kind::kElement},     {"326", 205, 205, Kind::kElement}, {"327", 205, 205, Kind::kElement},
    {"319", 18, 154, Kind::kElement},     {"323", 14, 154, Kind::kElement},  {"331", 14, 154, Kind::kElement},
    {"316", 206, 206, Kind::kElement},
};

enum class Is { kBlack, kNotBlack, kExactly, kWhite, kYellowish, kOrangeish, kRedFlag, kFaintBlueGrey, kDarkInk };

// Only kExactly looks at `want`; callers testing for another class pass an empty colour.
bool is(Is what, Rgb c, Rgb want) {
  switch (what) {
    case Is::kBlack: return c == Rgb{0, 0, 0};
    case Is::kNotBlack: return c != Rgb{0, 0, 0};
    case Is::kExactly: return c == want;
    case Is::kWhite: return min_channel(c) >= 200;
    case Is::kYellowish: return c.r >= 128 && c.g >= c.r / 2 && c.b < c.g;
    // The limits scale with red. For (229,115,0), green must lie in 57..152 and blue may reach 38,
    // so it passes, while (255,204,0) fails because 204 exceeds 170. The classes overlap: that
    // same orange also satisfies kYellowish, since 115 >= 114.
    case Is::kOrangeish: return c.r >= 128 && c.g >= c.r / 4 && c.g <= c.r * 2 / 3 && c.b <= c.r / 6;
    case Is::kRedFlag: return c.r >= 150 && c.g <= 60 && c.b <= 60;
    case Is::kFaintBlueGrey: return c.b > c.r && c.r > 0 && max_channel(c) <= 100;
    // Pure black is excluded because it is the transparent colour: a hole in the flag must not
    // count as lettering.
    case Is::kDarkInk: return c != Rgb{0, 0, 0} && max_channel(c) <= 60;
  }
  return false;
}

// Single pixels that pin placement and orientation.
struct Probe {
  const char* file;
  int x, y;
  Is what;
  Rgb want;
  const char* why;
};
// Coordinates must lie inside the sizes given in kNavBitmaps, because the probe loop checks only
// that the bitmap was stored. Orientation needs contrasting probes: 294 must be white near its top
// left corner and black near its bottom left, and 297 the reverse.
const Probe kProbes[] = {
    {"256", 126, 128, Is::kBlack, {}, "face centre"},
    {"256", 126, 20, Is::kWhite, {}, "light ring above the face"},
    {"256", 4, 128, Is::kNotBlack, {}, "bezel"},
    {"262", 12, 25, Is::kNotBlack, {}, "knob cap left of the letters"},
    {"268", 102, 102, Is::kBlack, {}, "card centre shows the face"},
    {"272", 7, 3, Is::kExactly, {255, 204, 0}, "top triangle"},
    {"272", 7, 180, Is::kExactly, {255, 204, 0}, "bottom triangle"},
    {"272", 1, 1, Is::kBlack, {}, "top triangle points up"},
    {"272", 1, 11, Is::kYellowish, {}, "top triangle's base"},
    {"272", 1, 182, Is::kBlack, {}, "bottom triangle points down"},
    {"272", 1, 172, Is::kYellowish, {}, "bottom triangle's base"},
    {"272", 7, 92, Is::kBlack, {}, "black between the triangles"},
    {"259", 1, 1, Is::kRedFlag, {}, "flag"},
    {"284", 1, 1, Is::kRedFlag, {}, "flag"},
    {"265", 2, 71, Is::kWhite, {}, "bar"},
    {"287", 71, 2, Is::kWhite, {}, "bar"},
    {"294", 2, 1, Is::kWhite, {}, "FROM: wide at the top"},
    {"294", 1, 21, Is::kBlack, {}, "FROM: points down"},
    {"294", 13, 20, Is::kWhite, {}, "FROM: tip"},
    {"297", 1, 1, Is::kBlack, {}, "TO: points up"},
    {"297", 2, 19, Is::kWhite, {}, "TO: wide at the bottom"},
    {"297", 11, 2, Is::kWhite, {}, "TO: tip"},
    {"307", 27, 7, Is::kExactly, {32, 32, 32}, "knob between its rim dots and ring"},
    {"310", 103, 18, Is::kExactly, {229, 115, 0}, "lubber triangle at the top centre"},
    {"310", 186, 102, Is::kExactly, {229, 115, 0}, "index line at 90 degrees"},
    {"310", 121, 102, Is::kOrangeish, {}, "aircraft's right wing tip"},
    {"310", 102, 102, Is::kBlack, {}, "inside the aircraft outline"},
    {"313", 7, 3, Is::kExactly, {255, 231, 121}, "arrowhead at the top"},
    {"313", 7, 76, Is::kExactly, {32, 32, 32}, "hub"},
    {"313", 7, 140, Is::kExactly, {255, 231, 121}, "tail"},
    {"313", 12, 20, Is::kYellowish, {}, "arrowhead's barb"},
    {"313", 12, 140, Is::kBlack, {}, "narrow tail"},
    {"323", 7, 3, Is::kExactly, {0, 192, 0}, "arrowhead at the top"},
    {"323", 7, 76, Is::kExactly, {32, 32, 32}, "hub"},
    {"331", 7, 3, Is::kExactly, {200, 255, 67}, "arrowhead at the top"},
    {"331", 7, 76, Is::kExactly, {32, 32, 32}, "hub"},
    {"319", 9, 76, Is::kExactly, {32, 32, 32}, "hub"},
    {"319", 9, 2, Is::kYellowish, {}, "arrowhead's tip"},
    {"319", 4, 50, Is::kYellowish, {}, "left line"},
    {"319", 14, 50, Is::kYellowish, {}, "right line"},
    {"319", 9, 60, Is::kBlack, {}, "open between the lines"},
    {"319", 9, 140, Is::kExactly, {255, 255, 64}, "single tail"},
    {"326", 102, 102, Is::kBlack, {}, "black inside the ring"},
    {"326", 121, 32, Is::kExactly, {8, 8, 8}, "ring between the graduations"},
    {"316", 102, 8, Is::kExactly, {229, 115, 0}, "lubber triangle at the top centre"},
    {"316", 198, 102, Is::kExactly, {245, 245, 245}, "white triangle at 90 degrees"},
    {"316", 102, 102, Is::kBlack, {}, "inside the aircraft outline"},
};

// Ink that must be present inside a box: at least `count` pixels.
struct Ink {
  const char* file;
  Box box;
  Is what;
  int count;
  const char* why;
};
const Ink kInks[] = {
    {"259", {2, 2, 10, 10}, Is::kDarkInk, 8, "letter N"},
    {"259", {2, 11, 10, 19}, Is::kDarkInk, 8, "letter A"},
    {"259", {2, 20, 10, 28}, Is::kDarkInk, 8, "letter V"},
    {"284", {4, 1, 22, 10}, Is::kDarkInk, 20, "letters GS"},
    {"278", {2, 0, 17, 8}, Is::kWhite, 20, "letters TO"},
    {"KI_FROM", {2, 0, 17, 8}, Is::kWhite, 20, "letters FR"},
    {"262", {18, 14, 33, 37}, Is::kWhite, 20, "letters OBS"},
    {"307", {18, 14, 33, 37}, Is::kOrangeish, 20, "letters HDG"},
    {"319", {6, 19, 12, 46}, Is::kYellowish, 20, "letters ADF"},
};

// Regions that must be pure black.
struct Dark {
  const char* file;
  Box box;
  const char* why;
};
const Dark kDark[] = {
    {"256", {60, 143, 109, 172}, "readout box"},
    {"256", {160, 74, 184, 93}, "TO label box"},
    {"256", {160, 172, 184, 191}, "FR label box"},
};

// A dot of the scales' cross: a white pixel at its centre in the bitmaps
// that carry that row.
struct Dots {
  const char* file;
  // When false, the end dots of the vertical row must be absent, not merely unchecked.
  bool vertical_row;
};
const Dots kDotScales[] = {{"281", true}, {"300", true}, {"291", false}, {"303", false}};

// A compass card label seen in its own upright frame. Runs of ink are
// counted along two columns (15 % and 70 % of the ink's width) and across the
// middle row: an upright E gives 1, 3, 1 (stem; three bars; middle bar), an N
// 1, 1, 3 (stem; diagonal; stem, diagonal, stem). An E upside down gives
// 2 or 3 in the left column, so the pattern also proves the glyph's sense.
struct Letter {
  const char* file;
  double cx, cy;      // card centre, pixel-centre coordinates
  double degrees;     // where the label stands, clockwise from the top
  double base, cap;   // radii of its baseline and cap line
  const char* name;
  int left, right, middle;
};
const Letter kLetters[] = {
    {"268", 102.5, 102.5, 0, 91.0, 9.5, "E at the top", 1, 3, 1},
    {"268", 102.5, 102.5, 270, 91.0, 9.5, "N at the left", 1, 1, 3},
    {"326", 102.5, 102.5, 0, 75.5, 10.5, "N at the top", 1, 1, 3},
    {"326", 102.5, 102.5, 90, 75.5, 10.5, "E at the right", 1, 3, 1},
};

// `u` runs along the label's reading direction and `v` outward from the card centre, both in
// pixels. At 90 degrees, outward is to the right: with u = 0 and v = 80 around (102.5, 102.5) the
// sample is pixel (182, 102). Samples outside the bitmap count as no ink.
bool inked(const DecodedBmp& b, const Letter& l, double u, double v) {
  const double a = l.degrees * 3.14159265358979323846 / 180, c = std::cos(a), s = std::sin(a);
  const int x = int(std::floor(l.cx + u * c + v * s)), y = int(std::floor(l.cy + u * s - v * c));
  return x >= 0 && y >= 0 && x < b.width && y < b.height && min_channel(b.rgb(x, y)) >= 128;
}

void test_letter(const DecodedBmp& b, const Letter& l) {
  // The columns start one pixel below the baseline and end one above the cap line, so each run of
  // ink begins and ends on background.
  const double step = 0.25, v0 = l.base - 1, v1 = l.base + l.cap + 1;
  // The inverted start values leave u1 below u0 when nothing is inked, which the check after the
  // scan catches. On 268 the short graduations end at radius 92 and the scan starts at 92.5; the
  // ten-degree marks stand about 16 pixels to the side, outside the 12 searched.
  double u0 = 1e9, u1 = -1e9;
  // The ink's width from above the ends of the short graduations beside it.
  for (double v = l.base + 1.5; v <= v1; v += step)
    for (double u = -12; u <= 12; u += step)
      if (inked(b, l, u, v)) u0 = std::min(u0, u), u1 = std::max(u1, u);
  if (!expect(u1 > u0, "%s: no label ink for %s", l.file, l.name)) return;
  auto runs = [&](double ua, double va, double ub, double vb) {
    int n = 0;
    bool was = false;
    // This takes about 96 samples whatever the length, roughly 0.12 pixels apart on a column of
    // 11.5, so a stroke is not stepped over.
    for (double t = 0; t <= 1; t += step / 24) {
      const bool now = inked(b, l, ua + (ub - ua) * t, va + (vb - va) * t);
      // Adds one only where background turns to ink, so a thick stroke counts once.
      n += now && !was;
      was = now;
    }
    return n;
  };
  // For ink from -4 to 4 the columns lie at -2.8 and 1.6. The middle row starts and ends one pixel
  // outside the ink, so the outer strokes count as separate runs.
  const double ul = u0 + 0.15 * (u1 - u0), ur = u0 + 0.7 * (u1 - u0), vm = l.base + l.cap / 2;
  const int left = runs(ul, v0, ul, v1), right = runs(ur, v0, ur, v1), middle = runs(u0 - 1, vm, u1 + 1, vm);
  expect(left == l.left && right == l.right && middle == l.middle,
         "%s: %s: ink runs %d, %d, %d (expected %d, %d, %d)", l.file, l.name, left, right, middle, l.left, l.right,
         l.middle);
}

void test_navrecv(const std::string& dir) {
  // Holds only bitmaps that loaded with the expected depth and size, so the fixed coordinates used
  // below stay in range.
  std::map<std::string, DecodedBmp> bmp;
  for (const NavBitmap& n : kNavBitmaps) {
    DecodedBmp b;
    if (!load(dir + "/" + n.file + ".bmp", b)) continue;
    if (!expect(b.bits_per_pixel == 24 && b.width == n.width && b.height == n.height,
                "%s: expected 24-bit %dx%d, got %d-bit %dx%d", n.file, n.width, n.height, b.bits_per_pixel, b.width,
                b.height))
      continue;
    // These are the last column and row, not the width and height.
    const int w = b.width - 1, h = b.height - 1;
    const Rgb corners[] = {b.rgb(0, 0), b.rgb(w, 0), b.rgb(0, h), b.rgb(w, h)};
    if (n.kind == Kind::kElement)
      for (Rgb c : corners) expect(c == Rgb{0, 0, 0}, "%s: corner is %s, not transparent black", n.file, str(c).c_str());
    if (n.kind == Kind::kFilled)
      for (const Rgb& c : b.pixels)
        if (!expect(c != Rgb{0, 0, 0}, "%s: pure black inside a shape that fills the bitmap", n.file)) break;
    bmp[n.file] = std::move(b);
  }
  // Ask this before using bmp[...]: the map's operator[] would insert an empty bitmap for an
  // absent name, and later checks would then take it as loaded.
  auto have = [&](const char* file) { return bmp.count(file) != 0; };

  for (const Probe& p : kProbes)
    if (have(p.file))
      expect(is(p.what, bmp[p.file].rgb(p.x, p.y), p.want), "%s: (%d,%d) is %s: %s", p.file, p.x, p.y,
             str(bmp[p.file].rgb(p.x, p.y)).c_str(), p.why);

  for (const Ink& k : kInks) {
    if (!have(k.file)) continue;
    int n = 0;
    for (int y = k.box.y0; y <= k.box.y1; ++y)
      for (int x = k.box.x0; x <= k.box.x1; ++x) n += is(k.what, bmp[k.file].rgb(x, y), {});
    expect(n >= k.count, "%s: only %d pixels of ink for the %s", k.file, n, k.why);
  }

  for (const Dark& d : kDark)
    if (have(d.file))
      for (int y = d.box.y0; y <= d.box.y1; ++y)
        for (int x = d.box.x0; x <= d.box.x1; ++x)
          expect(bmp[d.file].rgb(x, y) == Rgb{0, 0, 0}, "%s: (%d,%d) in the %s is not black", d.file, x, y, d.why);

  // The course card leaves its centre transparent inside the graduations.
  if (have("268")) {
    const DecodedBmp& card = bmp["268"];
    for (int y = 0; y < card.height; ++y)
      for (int x = 0; x < card.width; ++x) {
        // Distances are taken from pixel centres, hence the added 0.5. The limit of 84 stays two
        // pixels inside the circle drawn from radius 86, which leaves room for its soft edge.
        const double dx = x + 0.5 - 102.5, dy = y + 0.5 - 102.5;
        if (dx * dx + dy * dy < 84.0 * 84.0 && card.rgb(x, y) != Rgb{0, 0, 0}) {
          expect(false, "268: (%d,%d) inside the graduations is not black", x, y);
          // Setting y to the height ends the outer loop as well, so one stray pixel gives one
          // failure.
          y = card.height;
          break;
        }
      }
  }

  // Dot scales: dots at the cross's ends and centre, glow between the dots
  // along both arms, the luminous scales brighter than the day ones.
  for (const Dots& d : kDotScales) {
    if (!have(d.file)) continue;
    const DecodedBmp& s = bmp[d.file];
    // Dots are 13.8 pixels apart with a radius of 3.2, centred from 3.5 to 141.5, so pixels 3, 72
    // and 141 fall within dots. The glow probes at 10 and 134 fall in the gaps between them.
    for (const auto& [x, y] : {std::pair{3, 72}, {141, 72}, {72, 72}})
      expect(min_channel(s.rgb(x, y)) >= 200, "%s: no dot at (%d,%d)", d.file, x, y);
    for (const auto& [x, y] : {std::pair{72, 3}, {72, 141}})
      expect((min_channel(s.rgb(x, y)) >= 200) == d.vertical_row, "%s: dot at (%d,%d) %s", d.file, x, y,
             d.vertical_row ? "missing" : "should not be there");
    for (const auto& [x, y] : {std::pair{10, 72}, {72, 10}, {72, 134}})
      expect(is(Is::kFaintBlueGrey, s.rgb(x, y), {}), "%s: (%d,%d) is %s, not the blue-grey glow", d.file, x, y,
             str(s.rgb(x, y)).c_str());
  }
  for (const auto& [day, lum] : {std::pair{"281", "300"}, {"291", "303"}})
    if (have(day) && have(lum))
      expect(bmp[lum].rgb(72, 10).b > bmp[day].rgb(72, 10).b && bmp[lum].rgb(3, 72).r > bmp[day].rgb(3, 72).r,
             "%s is not brighter than %s", lum, day);

  for (const Letter& l : kLetters)
    if (have(l.file)) test_letter(bmp[l.file], l);

  // 327 covers exactly the pixels of 326's ring, in near-black.
  if (have("326") && have("327"))
    for (int i = 0; i < int(bmp["326"].pixels.size()); ++i) {
      // One index serves both images because both were accepted only at 205x205.
      const Rgb card = bmp["326"].pixels[i], shadow = bmp["327"].pixels[i];
      if (!expect(shadow == (card == Rgb{0, 0, 0} ? Rgb{0, 0, 0} : Rgb{1, 1, 1}), "327: pixel %d is %s over 326's %s",
                  i, str(shadow).c_str(), str(card).c_str()))
        break;
    }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <bitmap-root>\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  test_bmp_round_trip();

  DecodedBmp face, needle, band;
  // Remembered because the band is compared with the face. The band is still loaded when the face
  // is missing, so its own absence is reported too.
  const bool have_face = load(root + "/ampmeter/4096.bmp", face);
  if (have_face) test_face(face);
  if (load(root + "/ampmeter/8192.bmp", needle)) test_needle(needle);
  if (load(root + "/ampmeter/12288.bmp", band) && have_face) test_band(band, face);
  test_navrecv(root + "/navrecv");

  // Status 1 means failed checks, while 2 is kept for wrong usage.
  if (failures) {
    std::fprintf(stderr, "layout_test: %d failure(s)\n", failures);
    return 1;
  }
  std::printf("layout_test: ok\n");
  return 0;
}
