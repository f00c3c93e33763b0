// layout_test <root>: reads the bitmaps under <root> and checks the layout the
// gauges rely on (border, scale marks, text boxes, band and needle geometry),
// plus the BMP writer against its own reader.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "bmp.h"

using art::DecodedBmp;
using art::Rgb;

namespace {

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
  const int sizes[][2] = {{1, 1}, {2, 3}, {3, 2}, {4, 4}, {5, 3}, {7, 1}};
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    art::IndexedImage indexed{w, h, {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {1, 2, 3}}, {}};
    art::RgbImage rgb{w, h, {}};
    for (int i = 0; i < w * h; ++i) {
      indexed.pixels.push_back(uint8_t((i * 3 + 1) % 4));
      rgb.pixels.push_back(Rgb{uint8_t(i * 37), uint8_t(255 - i * 11), uint8_t(i * 5 + 9)});
    }
    for (int bits : {8, 24}) {
      const std::vector<uint8_t> bytes = bits == 8 ? art::encode_bmp(indexed) : art::encode_bmp(rgb);
      const size_t stride = ((size_t(w) * bits + 31) / 32) * 4;
      const size_t colours = bits == 8 ? 4 : 0;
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
      if (bits == 8) expect(bytes[first] == indexed.index(0, h - 1), "%dx%d 8-bit: rows not stored bottom-up", w, h);
    }
  }
}

// ------------------------------------------------------------ ampmeter

constexpr Rgb kBorder{24, 24, 24}, kWhite{255, 255, 255};

struct Mark {
  const char* name;
  int (*left)(int row);
  int (*right)(int row);
};
const Mark kMarks[] = {
    {"0", [](int r) { return 27 + (r - 31); }, [](int r) { return 34 + (r - 31); }},
    {"30", [](int) { return 99; }, [](int) { return 106; }},
    {"60", [](int r) { return 174 - (13 * (r - 31) + 7) / 14; }, [](int r) { return 181 - (r - 31); }},
};

bool in_mark(int x, int y) {
  if (y < 31 || y > 45) return false;
  for (const Mark& m : kMarks)
    if (x >= m.left(y) && x <= m.right(y)) return true;
  return false;
}

struct Text {
  const char* text;
  Box ink;
};
const Text kTexts[] = {
    {"ALT AMPS", {39, 125, 165, 144}},
    {"0", {37, 51, 49, 69}},
    {"30", {89, 52, 115, 70}},
    {"60", {148, 52, 174, 70}},
};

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
      const bool border = x <= 7 || x >= 194 || y <= 8 || y >= 152;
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
      expect(max_channel(face.rgb(m.left(y) - 1, y)) <= 90 && max_channel(face.rgb(m.right(y) + 1, y)) <= 90,
             "4096: mark %s row %d is wider than columns %d..%d", m.name, y, m.left(y), m.right(y));
    }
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
      const bool ok = y <= 110 ? (c.b > c.r && c.b >= 48 && max_channel(c) <= 90) : max_channel(c) <= 32;
      if (!ok && wrong++ < 5)
        expect(false, "4096: (%d,%d) is %s, not background (stray ink?)", x, y, str(c).c_str());
    }

  // Text: the box's outer rows and columns all carry clear ink, and the
  // strokes reach full white.
  for (const Text& t : kTexts) {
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
  expect(band.palette == face.palette, "12288: colour table differs from 4096's");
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
  for (int y = 0; y < 9; ++y) {
    const Rgb want = y <= 1 ? Rgb{0, 0, 0} : Rgb{247, 247, 247};
    for (int x = 0; x < 120; ++x)
      if (!expect(needle.rgb(x, y) == want, "8192: (%d,%d) is %s, expected %s", x, y, str(needle.rgb(x, y)).c_str(),
                  str(want).c_str()))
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
  const bool have_face = load(root + "/ampmeter/4096.bmp", face);
  if (have_face) test_face(face);
  if (load(root + "/ampmeter/8192.bmp", needle)) test_needle(needle);
  if (load(root + "/ampmeter/12288.bmp", band) && have_face) test_band(band, face);

  if (failures) {
    std::fprintf(stderr, "layout_test: %d failure(s)\n", failures);
    return 1;
  }
  std::printf("layout_test: ok\n");
  return 0;
}
