// Artwork of the navigation module: the bezel and face shared by its four
// instruments; the course deviation indicators' OBS knob, compass card,
// course index, warning flags, deviation bars, TO/FROM triangles, dot scales
// and label bitmaps; the ADF indicator's HDG knob, needle and overlay; and the
// radio magnetic indicator's card, needles and overlay.
//
// All bitmaps are 24-bit. The bezel is drawn opaque; in every other bitmap
// pure black is the host's transparent colour, so it fills the space around
// each shape and the shapes themselves keep clear of it: their darkest parts
// are greys of at least 8, except bitmap 327, a ring of (1, 1, 1) by design;
// only anti-aliased edges fade towards black.
//
// Geometry is in the bitmaps' own pixels with cairo's convention: pixel (i, j)
// covers [i, i+1] x [j, j+1], so a pivot "at pixel (7, 76)" is the point
// (7.5, 76.5). Angles are degrees clockwise from straight up.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "art.h"
#include "draw.h"

namespace art {
namespace {

constexpr double kPi = 3.14159265358979323846;
double rad(double degrees) { return degrees * kPi / 180.0; }

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{245, 245, 245};        // markings on the dark face
constexpr Rgb kInkOnRed{10, 10, 10};        // lettering on the warning flags
constexpr Rgb kFlagRed{206, 30, 26};
constexpr Rgb kIndexYellow{255, 204, 0};
constexpr Rgb kHubGrey{32, 32, 32};
constexpr Rgb kKnobGrey{32, 32, 32};
constexpr Rgb kHdgOrange{226, 113, 0};
constexpr Rgb kOverlayOrange{229, 115, 0};
constexpr Rgb kAdfYellow{255, 231, 121};    // KI 227 needle
constexpr Rgb kRmiAdfYellow{255, 255, 64};  // KI 229 double-line needle
constexpr Rgb kBearingGreen{0, 192, 0};
constexpr Rgb kBearingLime{200, 255, 67};
constexpr Rgb kRmiRing{8, 8, 8};
constexpr Rgb kRmiMarks{237, 237, 237};
constexpr Rgb kRmiShadow{1, 1, 1};

// ------------------------------------------------------------ helpers

void source(cairo_t* cr, Rgb c) { cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0); }

// The canvas's context, switched to anti-aliased drawing.
cairo_t* smooth(Canvas& canvas) {
  cairo_t* cr = canvas.cr();
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  return cr;
}

// Unit vector of a direction given clockwise from straight up.
double dir_x(double degrees) { return std::sin(rad(degrees)); }
double dir_y(double degrees) { return -std::cos(rad(degrees)); }

void disc(cairo_t* cr, double cx, double cy, double r, Rgb c) {
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
  source(cr, c);
  cairo_fill(cr);
}

void circle(cairo_t* cr, double cx, double cy, double r, double width, Rgb c) {
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
  cairo_set_line_width(cr, width);
  source(cr, c);
  cairo_stroke(cr);
}

// A radial stroke from r0 to r1 at `degrees` around (cx, cy), butt ends.
void radial(cairo_t* cr, double cx, double cy, double degrees, double r0, double r1, double width, Rgb c) {
  cairo_new_path(cr);
  cairo_move_to(cr, cx + r0 * dir_x(degrees), cy + r0 * dir_y(degrees));
  cairo_line_to(cr, cx + r1 * dir_x(degrees), cy + r1 * dir_y(degrees));
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  source(cr, c);
  cairo_stroke(cr);
}

void polygon(cairo_t* cr, std::initializer_list<std::pair<double, double>> points, Rgb c) {
  cairo_new_path(cr);
  for (const auto& [x, y] : points) cairo_line_to(cr, x, y);
  cairo_close_path(cr);
  source(cr, c);
  cairo_fill(cr);
}

// Selects `font` unhinted at the size whose capital H is `cap` pixels tall
// in the current user space.
void use_font(cairo_t* cr, const Font& font, double cap) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
  cairo_set_font_face(cr, font.face());
  cairo_set_font_size(cr, 100);
  cairo_text_extents_t h;
  cairo_text_extents(cr, "H", &h);
  cairo_set_font_size(cr, 100 * cap / h.height);
}

// Fills `text` with its baseline on y = 0 and its ink centred on x = 0 of the
// current user space.
void text_at_origin(cairo_t* cr, const Font& font, const std::string& text, double cap, Rgb c) {
  use_font(cr, font, cap);
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  cairo_new_path(cr);
  cairo_move_to(cr, -(e.x_bearing + e.width / 2), 0);
  cairo_text_path(cr, text.c_str());
  source(cr, c);
  cairo_fill(cr);
}

// Text drawn around (cx, cy) at `degrees` from straight up, its glyph tops
// pointing outward and its baseline at radius `base`.
void radial_text(cairo_t* cr, const Font& font, const std::string& text, double cx, double cy, double degrees,
                 double base, double cap, Rgb c) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_rotate(cr, rad(degrees));
  cairo_translate(cr, 0, -base);
  text_at_origin(cr, font, text, cap, c);
  cairo_restore(cr);
}

// Text centred on (cx, cy), its reading direction turned `degrees`
// clockwise from left-to-right.
void centred_text(cairo_t* cr, const Font& font, const std::string& text, double cx, double cy, double degrees,
                  double cap, Rgb c) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_rotate(cr, rad(degrees));
  cairo_translate(cr, 0, cap / 2);
  text_at_origin(cr, font, text, cap, c);
  cairo_restore(cr);
}

// ------------------------------------------------------------ 256: bezel and face

constexpr int kBezelWidth = 252, kBezelHeight = 254;
// The face is centred on the compass card's pivot, pixel (126, 128).
constexpr double kFaceX = 126.5, kFaceY = 128.5;
constexpr double kFaceRadius = 106.5;       // black face
constexpr double kRingOuter = 109.0;        // thin light ring around it
constexpr double kRecessOuter = 113.0;      // shadowed recess between ring and bezel
constexpr const char* kLegend = "NAV RECEIVER";

RgbImage draw_bezel() {
  Canvas canvas(kBezelWidth, kBezelHeight);
  cairo_t* cr = smooth(canvas);

  // Bezel plate: dark charcoal, lighter towards the top, with a grain.
  cairo_pattern_t* plate = cairo_pattern_create_linear(0, 0, 0, kBezelHeight);
  cairo_pattern_add_color_stop_rgb(plate, 0, 66 / 255.0, 67 / 255.0, 70 / 255.0);
  cairo_pattern_add_color_stop_rgb(plate, 1, 36 / 255.0, 37 / 255.0, 39 / 255.0);
  cairo_rectangle(cr, 0, 0, kBezelWidth, kBezelHeight);
  cairo_set_source(cr, plate);
  cairo_fill(cr);
  cairo_pattern_destroy(plate);
  Xorshift32 grain(0x25625401u);
  for (int y = 0; y < kBezelHeight; ++y)
    for (int x = 0; x < kBezelWidth; ++x) {
      const Rgb c = canvas.get(x, y);
      const int d = int(grain.below(7)) - 3;
      auto add = [d](uint8_t v) { return uint8_t(std::clamp(int(v) + d, 8, 255)); };
      canvas.set(x, y, Rgb{add(c.r), add(c.g), add(c.b)});
    }

  // Edge bevel: light on the top and left, dark on the bottom and right.
  cairo_set_line_width(cr, 2);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.16);
  cairo_move_to(cr, 1, kBezelHeight - 1);
  cairo_line_to(cr, 1, 1);
  cairo_line_to(cr, kBezelWidth - 1, 1);
  cairo_stroke(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
  cairo_move_to(cr, kBezelWidth - 1, 1);
  cairo_line_to(cr, kBezelWidth - 1, kBezelHeight - 1);
  cairo_line_to(cr, 1, kBezelHeight - 1);
  cairo_stroke(cr);

  // Mounting screws in the corners, clear of the knob at the lower left.
  const double screws[][3] = {{11.5, 11.5, 35}, {240.5, 11.5, 100}, {240.5, 242.5, -20}, {11.5, 242.5, 62}};
  for (const auto& s : screws) {
    disc(cr, s[0] + 0.6, s[1] + 0.8, 6.2, Rgb{18, 18, 19});
    cairo_pattern_t* head = cairo_pattern_create_radial(s[0] - 2, s[1] - 2, 0.5, s[0], s[1], 6);
    cairo_pattern_add_color_stop_rgb(head, 0, 170 / 255.0, 170 / 255.0, 172 / 255.0);
    cairo_pattern_add_color_stop_rgb(head, 1, 72 / 255.0, 72 / 255.0, 75 / 255.0);
    cairo_new_path(cr);
    cairo_arc(cr, s[0], s[1], 5.6, 0, 2 * kPi);
    cairo_set_source(cr, head);
    cairo_fill(cr);
    cairo_pattern_destroy(head);
    const double a = rad(s[2]), c = std::cos(a), n = std::sin(a);
    cairo_new_path(cr);
    cairo_move_to(cr, s[0] - 4.6 * c, s[1] - 4.6 * n);
    cairo_line_to(cr, s[0] + 4.6 * c, s[1] + 4.6 * n);
    cairo_set_line_width(cr, 1.4);
    source(cr, Rgb{28, 28, 30});
    cairo_stroke(cr);
  }

  // Recess around the instrument: darker at the top (in shadow), catching
  // light at the bottom.
  cairo_pattern_t* recess = cairo_pattern_create_linear(0, kFaceY - kRecessOuter, 0, kFaceY + kRecessOuter);
  cairo_pattern_add_color_stop_rgb(recess, 0, 14 / 255.0, 14 / 255.0, 15 / 255.0);
  cairo_pattern_add_color_stop_rgb(recess, 1, 62 / 255.0, 62 / 255.0, 66 / 255.0);
  cairo_new_path(cr);
  cairo_arc(cr, kFaceX, kFaceY, kRecessOuter, 0, 2 * kPi);
  cairo_set_source(cr, recess);
  cairo_fill(cr);
  cairo_pattern_destroy(recess);

  // Thin light ring, brighter at the top.
  cairo_pattern_t* ring = cairo_pattern_create_linear(0, kFaceY - kRingOuter, 0, kFaceY + kRingOuter);
  cairo_pattern_add_color_stop_rgb(ring, 0, 214 / 255.0, 214 / 255.0, 216 / 255.0);
  cairo_pattern_add_color_stop_rgb(ring, 1, 140 / 255.0, 140 / 255.0, 144 / 255.0);
  cairo_new_path(cr);
  cairo_arc(cr, kFaceX, kFaceY, kRingOuter, 0, 2 * kPi);
  cairo_set_source(cr, ring);
  cairo_fill(cr);
  cairo_pattern_destroy(ring);

  // The face: black, so that the white markings and the strings read clearly.
  disc(cr, kFaceX, kFaceY, kFaceRadius, kBlack);

  // Legend on the lower rim, along the arc, the glyph tops towards the centre.
  const Font font(kSansBold);
  const double cap = 6.5, base = 120.0, spacing = 1.3;
  use_font(cr, font, cap);
  std::vector<double> advances;
  double total = 0;
  for (const char ch : std::string(kLegend)) {
    const char s[2] = {ch, 0};
    cairo_text_extents_t e;
    cairo_text_extents(cr, s, &e);
    advances.push_back(e.x_advance + spacing);
    total += e.x_advance + spacing;
  }
  total -= spacing;
  double along = -total / 2;  // arc length from the bottom, negative to the left
  for (size_t i = 0; i < advances.size(); ++i) {
    const double middle = along + (advances[i] - spacing) / 2;
    const char s[2] = {kLegend[i], 0};
    cairo_save(cr);
    cairo_translate(cr, kFaceX, kFaceY);
    cairo_rotate(cr, -middle / base);  // left of the bottom is further clockwise
    cairo_translate(cr, 0, base);
    if (s[0] != ' ') text_at_origin(cr, font, s, cap, Rgb{196, 196, 198});
    cairo_restore(cr);
    along += advances[i];
  }
  return canvas.rgb_image();
}

// ------------------------------------------------------------ knobs

// Pivot of both knobs: pixel (25, 25) of a 49 x 49 bitmap.
constexpr int kKnobSize = 49;
constexpr double kKnobX = 25.5, kKnobY = 25.5;

// 262: knurled dark grey knob with OBS in white. The needle bitmap points
// along +x and the knob table turns +x to straight up at a course of 0, so the
// letters run down the bitmap to read left to right at that course.
RgbImage draw_obs_knob() {
  Canvas canvas(kKnobSize, kKnobSize);
  cairo_t* cr = smooth(canvas);
  const int teeth = 36;
  cairo_new_path(cr);
  for (int i = 0; i < 2 * teeth; ++i) {
    const double a = 360.0 * i / (2 * teeth), r = i % 2 ? 21.4 : 22.9;
    cairo_line_to(cr, kKnobX + r * dir_x(a), kKnobY + r * dir_y(a));
  }
  cairo_close_path(cr);
  cairo_pattern_t* rim = cairo_pattern_create_linear(kKnobX - 18, kKnobY - 18, kKnobX + 18, kKnobY + 18);
  cairo_pattern_add_color_stop_rgb(rim, 0, 112 / 255.0, 112 / 255.0, 116 / 255.0);
  cairo_pattern_add_color_stop_rgb(rim, 1, 34 / 255.0, 34 / 255.0, 36 / 255.0);
  cairo_set_source(cr, rim);
  cairo_fill(cr);
  cairo_pattern_destroy(rim);
  // Grooves between the teeth.
  for (int i = 0; i < teeth; ++i) radial(cr, kKnobX, kKnobY, 360.0 * (i + 0.5) / teeth, 19.0, 22.0, 0.9, Rgb{26, 26, 28});
  disc(cr, kKnobX, kKnobY, 18.6, Rgb{24, 24, 26});
  cairo_pattern_t* cap = cairo_pattern_create_radial(kKnobX - 6, kKnobY - 7, 2, kKnobX, kKnobY, 18);
  cairo_pattern_add_color_stop_rgb(cap, 0, 92 / 255.0, 92 / 255.0, 96 / 255.0);
  cairo_pattern_add_color_stop_rgb(cap, 1, 44 / 255.0, 44 / 255.0, 47 / 255.0);
  cairo_new_path(cr);
  cairo_arc(cr, kKnobX, kKnobY, 17.6, 0, 2 * kPi);
  cairo_set_source(cr, cap);
  cairo_fill(cr);
  cairo_pattern_destroy(cap);
  const Font font(kSansBold);
  centred_text(cr, font, "OBS", kKnobX, kKnobY, 90, 8.0, kWhite);
  return canvas.rgb_image();
}

// ------------------------------------------------------------ 268: CDI and ADF card

constexpr int kCardSize = 206;
constexpr double kCardX = 102.5, kCardY = 102.5;  // pivot pixel (102, 102)
// Graduations run outward from a thin inner circle; the labels stand beyond
// them in the outer band, so that the course index (tip at radius 89.5 above
// the pivot) and the ADF lubber triangle point at the label from inside.
constexpr double kCardInner = 86.0;
constexpr double kCardLabelBase = 91.0, kCardLabelCap = 9.5;

// Heading labels every 30 degrees.
const char* heading_label(int heading) {
  static const char* const labels[] = {"N", "3", "6", "E", "12", "15", "S", "21", "24", "W", "30", "33"};
  return labels[heading / 30];
}

// `offset` is where heading 0 stands, clockwise from the top: 270 for the
// course card (N at the left as stored), 0 for the RMI card.
void card_markings(cairo_t* cr, double cx, double cy, double offset, double inner, double label_base, double cap,
                   Rgb colour, bool inner_circle) {
  if (inner_circle) circle(cr, cx, cy, inner + 0.6, 1.2, colour);
  for (int heading = 0; heading < 360; heading += 5) {
    const double at = heading + offset;
    if (heading % 30 == 0)
      radial(cr, cx, cy, at, inner, label_base - 1.5, 1.8, colour);
    else if (heading % 10 == 0)
      radial(cr, cx, cy, at, inner, label_base + cap - 1.0, 1.7, colour);
    else
      radial(cr, cx, cy, at, inner, inner + 6.0, 1.3, colour);
  }
  const Font font(kSansBold);
  for (int heading = 0; heading < 360; heading += 30)
    radial_text(cr, font, heading_label(heading), cx, cy, heading + offset, label_base, cap, colour);
}

RgbImage draw_cdi_card() {
  Canvas canvas(kCardSize, kCardSize);
  cairo_t* cr = smooth(canvas);
  card_markings(cr, kCardX, kCardY, 270, kCardInner, kCardLabelBase, kCardLabelCap, kWhite, true);
  return canvas.rgb_image();
}

// ------------------------------------------------------------ CDI pointers, flags, bars

// 272: course index, centred on the card's pivot column (face x 126).
RgbImage draw_course_index() {
  Canvas canvas(16, 184);
  cairo_t* cr = smooth(canvas);
  const double x = 7.5, half = 7.0, height = 12.5;
  polygon(cr, {{x, 0.2}, {x + half, height}, {x - half, height}}, kIndexYellow);
  polygon(cr, {{x, 183.8}, {x - half, 183.8 - height}, {x + half, 183.8 - height}}, kIndexYellow);
  return canvas.rgb_image();
}

// A red warning flag filling its bitmap, its letters fitted in near-black
// into their ink boxes.
struct Letter {
  const char* text;
  Box ink;
};
RgbImage draw_flag(int width, int height, std::initializer_list<Letter> letters) {
  Canvas canvas(width, height);
  canvas.fill(Box{0, 0, width - 1, height - 1}, Rgb{150, 20, 18});
  canvas.fill(Box{1, 1, width - 2, height - 2}, kFlagRed);
  const Font font(kSansBold);
  for (const Letter& l : letters)
    canvas.paint(fitted_text(font, l.text, l.ink.width(), l.ink.height()), l.ink.x0, l.ink.y0, kInkOnRed);
  return canvas.rgb_image();
}

// A bar filling its bitmap, shaded across its width like a rounded rod.
RgbImage draw_bar(int width, int height, bool vertical) {
  static const uint8_t shade[] = {188, 232, 252, 232, 188};
  Canvas canvas(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t v = shade[vertical ? x : y];
      canvas.set(x, y, Rgb{v, v, v});
    }
  return canvas.rgb_image();
}

// 294 and 297: white triangles filling their bitmaps.
RgbImage draw_triangle(int width, int height, bool up) {
  Canvas canvas(width, height);
  cairo_t* cr = smooth(canvas);
  const double w = width, h = height, m = 0.4;
  if (up)
    polygon(cr, {{w / 2, m}, {w - m, h - m}, {m, h - m}}, kWhite);
  else
    polygon(cr, {{m, m}, {w - m, m}, {w / 2, h - m}}, kWhite);
  return canvas.rgb_image();
}

// 281, 300, 291, 303: a cross of eleven dots each way through the centre
// dot (pixel 72, 72), the outermost dots touching the edges, over a faint
// blue-grey cross-shaped glow.
RgbImage draw_dot_scale(bool vertical_row, bool luminous) {
  constexpr int kSize = 145, kCentre = 72;
  Canvas canvas(kSize, kSize);
  const Rgb glow = luminous ? Rgb{40, 54, 78} : Rgb{22, 29, 42};
  auto band = [](int d) {  // across an arm
    const double t = d / 9.0;
    return std::abs(d) >= 9 ? 0.0 : (1 - t * t) * (1 - t * t);
  };
  auto fade = [](int a) {  // along an arm, fading out at the edges
    const double t = std::clamp((72.5 - std::abs(a)) / 10.0, 0.0, 1.0);
    return t * t * (3 - 2 * t);
  };
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const int dx = x - kCentre, dy = y - kCentre;
      const double g = std::max(band(dy) * fade(dx), band(dx) * fade(dy));
      auto channel = [g](uint8_t peak) { return uint8_t(std::lround(peak * g)); };
      canvas.set(x, y, Rgb{channel(glow.r), channel(glow.g), channel(glow.b)});
    }
  cairo_t* cr = smooth(canvas);
  const Rgb dot = luminous ? Rgb{255, 255, 255} : Rgb{214, 218, 224};
  const double first = 3.5, step = (141.5 - 3.5) / 10, radius = 3.2;
  for (int i = 0; i <= 10; ++i) {
    const double at = first + step * i;
    disc(cr, at, kCentre + 0.5, radius, dot);
    if (vertical_row && i != 5) disc(cr, kCentre + 0.5, at, radius, dot);
  }
  return canvas.rgb_image();
}

// 278 and KI_FROM: two white letters on black.
RgbImage draw_label(const char* text) {
  Canvas canvas(20, 9);
  const Font font(kSansBold);
  canvas.paint(fitted_text(font, text, 14, 7), 3, 1, Rgb{255, 255, 255});
  return canvas.rgb_image();
}

// ------------------------------------------------------------ ADF indicator (KI 227)

// 307: HDG knob, its letters reading upward along the vertical axis.
RgbImage draw_hdg_knob() {
  Canvas canvas(kKnobSize, kKnobSize);
  cairo_t* cr = smooth(canvas);
  disc(cr, kKnobX, kKnobY, 22.6, kKnobGrey);
  const int dots = 30;
  for (int i = 0; i < dots; ++i) {
    const double a = 360.0 * i / dots;
    disc(cr, kKnobX + 20.3 * dir_x(a), kKnobY + 20.3 * dir_y(a), 0.95, kWhite);
  }
  circle(cr, kKnobX, kKnobY, 16.2, 1.2, kWhite);
  const Font font(kSansBold);
  centred_text(cr, font, "HDG", kKnobX, kKnobY, -90, 7.5, kHdgOrange);
  return canvas.rgb_image();
}

// Overlays (310, 316) share the card's 206 x 206 frame, centred on pixel
// (102, 102), which lies on the needles' pivot.
constexpr int kOverlaySize = 206;
constexpr double kOverlayX = 102.5, kOverlayY = 102.5;

// Aircraft symbol, nose up, as an outline around (cx, cy).
void aircraft_outline(cairo_t* cr, double cx, double cy, Rgb colour) {
  // Right half from the nose to the tail, mirrored for the left.
  static const double half[][2] = {
      {0, -21},   {1.6, -19.5}, {2.4, -15}, {2.6, -6},  {19, -1.5}, {19.5, 2.2}, {2.6, 2.2},
      {2.2, 12},  {8.2, 15.2},  {8.2, 18},  {1.5, 17.6}, {0, 18.6},
  };
  const int n = int(std::size(half));
  cairo_new_path(cr);
  for (int i = 0; i < n; ++i) cairo_line_to(cr, cx + half[i][0], cy + half[i][1]);
  for (int i = n - 2; i > 0; --i) cairo_line_to(cr, cx - half[i][0], cy + half[i][1]);
  cairo_close_path(cr);
  cairo_set_line_width(cr, 1.6);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  source(cr, colour);
  cairo_stroke(cr);
}

// 310: the lubber triangle points up from inside the card's labels, like the
// course index of the deviation indicators, so the heading under it stays
// readable; short index lines mark the other 45-degree positions.
RgbImage draw_adf_overlay() {
  Canvas canvas(kOverlaySize, kOverlaySize);
  cairo_t* cr = smooth(canvas);
  const double x = kOverlaySize / 2.0, tip = 11.5;
  polygon(cr, {{x, tip}, {x + 6.5, tip + 12.5}, {x - 6.5, tip + 12.5}}, kOverlayOrange);
  for (int a = 45; a < 360; a += 45) radial(cr, kOverlayX, kOverlayY, a, 79.0, 89.0, 2.4, kOverlayOrange);
  aircraft_outline(cr, kOverlayX, kOverlayY, kOverlayOrange);
  return canvas.rgb_image();
}

// Single pointer of the ADF and bearing needles (313, 323, 331): arrowhead
// at the top, narrow shaft, hub on pixel (7, 76), tail tapering to a point.
RgbImage draw_pointer(Rgb colour) {
  Canvas canvas(14, 154);
  cairo_t* cr = smooth(canvas);
  const double x = 7.5, hub = 76.5;
  polygon(cr,
          {{x, 0.3},
           {x + 6.2, 22},
           {x + 1.9, 19},
           {x + 1.9, 100},
           {x + 3.4, 132},
           {x, 153.7},
           {x - 3.4, 132},
           {x - 1.9, 100},
           {x - 1.9, 19},
           {x - 6.2, 22}},
          colour);
  disc(cr, x, hub, 5.6, kHubGrey);
  circle(cr, x, hub, 2.0, 0.8, Rgb{58, 58, 58});
  return canvas.rgb_image();
}

// ------------------------------------------------------------ RMI (KI 229)

constexpr int kRmiCardSize = 205;
constexpr double kRmiX = 102.5, kRmiY = 102.5;  // centre pixel (102, 102)
constexpr double kRmiInner = 70.0, kRmiOuter = 102.0;

// 326: dark grey ring with white graduations at its outer edge and the
// labels inside them, N at the top.
RgbImage draw_rmi_card() {
  Canvas canvas(kRmiCardSize, kRmiCardSize);
  cairo_t* cr = smooth(canvas);
  cairo_new_path(cr);
  cairo_arc(cr, kRmiX, kRmiY, kRmiOuter, 0, 2 * kPi);
  cairo_arc_negative(cr, kRmiX, kRmiY, kRmiInner, 2 * kPi, 0);
  source(cr, kRmiRing);
  cairo_fill(cr);
  for (int heading = 0; heading < 360; heading += 5) {
    const bool long_mark = heading % 10 == 0;
    radial(cr, kRmiX, kRmiY, heading, long_mark ? 89.5 : 95.0, 100.8, long_mark ? 1.8 : 1.3, kRmiMarks);
  }
  const Font font(kSansBold);
  for (int heading = 0; heading < 360; heading += 30)
    radial_text(cr, font, heading_label(heading), kRmiX, kRmiY, heading, 75.5, 10.5, kRmiMarks);
  return canvas.rgb_image();
}

// 327: near-black wherever the card 326 is not black.
RgbImage draw_rmi_shadow(const RgbImage& card) {
  RgbImage out = card;
  for (Rgb& p : out.pixels) p = p == kBlack ? kBlack : kRmiShadow;
  return out;
}

// 319: two parallel lines under an open arrowhead, ADF stacked between them,
// hub on pixel (9, 76), the lines closing into a single tail.
RgbImage draw_rmi_adf_needle() {
  Canvas canvas(18, 154);
  cairo_t* cr = smooth(canvas);
  const double x = 9.5, hub = 76.5, gap = 4.6;
  cairo_set_line_width(cr, 1.6);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  source(cr, kRmiAdfYellow);
  cairo_new_path(cr);
  cairo_move_to(cr, x - gap, 16.0);
  cairo_line_to(cr, x - 8.0, 16.0);
  cairo_line_to(cr, x, 1.2);
  cairo_line_to(cr, x + 8.0, 16.0);
  cairo_line_to(cr, x + gap, 16.0);
  cairo_stroke(cr);
  cairo_new_path(cr);
  cairo_move_to(cr, x - gap, 15.2);
  cairo_line_to(cr, x - gap, 104);
  cairo_line_to(cr, x, 126);
  cairo_line_to(cr, x + gap, 104);
  cairo_line_to(cr, x + gap, 15.2);
  cairo_stroke(cr);
  cairo_new_path(cr);
  cairo_move_to(cr, x, 125);
  cairo_line_to(cr, x, 153.5);
  cairo_set_line_width(cr, 1.8);
  cairo_stroke(cr);
  const Font font(kSansBold);
  const char* letters[] = {"A", "D", "F"};
  for (int i = 0; i < 3; ++i) canvas.paint(fitted_text(font, letters[i], 5, 7), 7, 20 + 9 * i, kRmiAdfYellow);
  disc(cr, x, hub, 6.0, kHubGrey);
  circle(cr, x, hub, 2.0, 0.8, Rgb{58, 58, 58});
  return canvas.rgb_image();
}

// 316: orange lubber triangle at the top and white triangles at the other
// 45-degree positions, all pointing inward over the card's graduations.
RgbImage draw_rmi_overlay() {
  Canvas canvas(kOverlaySize, kOverlaySize);
  cairo_t* cr = smooth(canvas);
  auto pointer = [&](double a, double tip, double half, Rgb c) {
    const double base = 102.0;
    const double bx = kOverlayX + base * dir_x(a), by = kOverlayY + base * dir_y(a);
    const double px = -dir_y(a), py = dir_x(a);  // across the radius
    polygon(cr,
            {{kOverlayX + tip * dir_x(a), kOverlayY + tip * dir_y(a)},
             {bx + half * px, by + half * py},
             {bx - half * px, by - half * py}},
            c);
  };
  pointer(0, 88.0, 6.5, kOverlayOrange);
  for (int a = 45; a < 360; a += 45) pointer(a, 91.5, 4.5, kWhite);
  aircraft_outline(cr, kOverlayX, kOverlayY, kOverlayOrange);
  return canvas.rgb_image();
}

}  // namespace

std::vector<Artwork> navrecv_artwork() {
  std::vector<Artwork> out;
  out.push_back({"256.bmp", draw_bezel()});
  out.push_back({"262.bmp", draw_obs_knob()});
  out.push_back({"268.bmp", draw_cdi_card()});
  out.push_back({"272.bmp", draw_course_index()});
  out.push_back({"259.bmp", draw_flag(13, 31, {{"N", {3, 3, 9, 9}}, {"A", {3, 12, 9, 18}}, {"V", {3, 21, 9, 27}}})});
  out.push_back({"284.bmp", draw_flag(27, 12, {{"GS", {6, 2, 20, 9}}})});
  out.push_back({"265.bmp", draw_bar(5, 143, true)});
  out.push_back({"287.bmp", draw_bar(143, 5, false)});
  out.push_back({"294.bmp", draw_triangle(26, 23, false)});
  out.push_back({"297.bmp", draw_triangle(23, 21, true)});
  out.push_back({"281.bmp", draw_dot_scale(true, false)});
  out.push_back({"300.bmp", draw_dot_scale(true, true)});
  out.push_back({"291.bmp", draw_dot_scale(false, false)});
  out.push_back({"303.bmp", draw_dot_scale(false, true)});
  out.push_back({"278.bmp", draw_label("TO")});
  out.push_back({"KI_FROM.bmp", draw_label("FR")});
  out.push_back({"307.bmp", draw_hdg_knob()});
  out.push_back({"310.bmp", draw_adf_overlay()});
  out.push_back({"313.bmp", draw_pointer(kAdfYellow)});
  const RgbImage rmi_card = draw_rmi_card();
  out.push_back({"326.bmp", rmi_card});
  out.push_back({"327.bmp", draw_rmi_shadow(rmi_card)});
  out.push_back({"319.bmp", draw_rmi_adf_needle()});
  out.push_back({"323.bmp", draw_pointer(kBearingGreen)});
  out.push_back({"331.bmp", draw_pointer(kBearingLime)});
  out.push_back({"316.bmp", draw_rmi_overlay()});
  return out;
}

}  // namespace art
