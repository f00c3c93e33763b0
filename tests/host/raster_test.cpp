// How the host places needles by their calibration tables, including values
// beyond either end of a table and tables in descending order; and how it
// copies bitmaps onto a face, pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "host/draw/linear_light.h"
#include "host/draw/raster.h"
#include "host/draw/scale.h"
#include "host/sim/simulator.h"

namespace {

using host::raster::CalibrationPoint;
using host::raster::table_direction;
using host::Image;

// An image of random colours, a quarter of them pure black.
Image random_image(int w, int h, std::mt19937& rng) {
  Image image(w, h);
  for (uint32_t& p : image.pixels) p = rng() % 4 == 0 ? 0 : rng() & 0xFFFFFFu;
  return image;
}

// Difference of two directions in degrees, folded into (-180, 180].
double turn(double from, double to) {
  double d = std::fmod(to - from, 360.0);
  if (d <= -180) d += 360;
  if (d > 180) d -= 360;
  return d;
}

TEST(TableDirection, CardTablePointsAndBeyond) {
  // A compass card pivoted at (126,128); values fall counter-clockwise.
  const std::vector<CalibrationPoint> card = {{7, 125, 270}, {127, 0, 180}, {250, 125, 90}, {126, 243, 0}};
  const struct {
    double value, direction;
  } cases[] = {
      {0, 90},      // straight down
      {90, 0},      // right
      {180, -90},   // up
      {270, 180},   // left
      {45, 45},     // halfway between down and right
      {315, 135},   // past the last point, on at the same rate
      {359, 91},
      {-45, 135},   // before the first point
  };
  // The points sit a pixel or two off the quarter directions, so the card's
  // rate varies a little from segment to segment.
  for (const auto& c : cases) {
    EXPECT_NEAR(turn(c.direction, table_direction(card, 126, 128, c.value)), 0.0, 3.0) << c.value;
  }
}

TEST(TableDirection, AmmeterTableIsExactOnItsPointsAndExtrapolates) {
  const std::vector<CalibrationPoint> table = {{38, 31, 0},    {75, 31, 10},   {113, 31, 37},
                                               {144, 31, 93},  {160, 31, 118}, {171, 31, 999}};
  const double pivot_x = 103, pivot_y = 155;
  for (const auto& point : table) {
    const double expected = std::atan2(point.y - pivot_y, point.x - pivot_x) * 180 / M_PI;
    EXPECT_NEAR(turn(expected, table_direction(table, pivot_x, pivot_y, point.value)), 0.0, 1e-9) << point.value;
  }
  // Past the last point the needle keeps turning right at the last segment's
  // rate; before the first it keeps turning left at the first segment's rate.
  const double at_999 = table_direction(table, pivot_x, pivot_y, 999);
  const double at_118 = table_direction(table, pivot_x, pivot_y, 118);
  const double last_rate = turn(at_118, at_999) / (999 - 118);
  EXPECT_NEAR(turn(at_999, table_direction(table, pivot_x, pivot_y, 1500)), last_rate * 501, 1e-6);
  const double first_rate = turn(table_direction(table, pivot_x, pivot_y, 0), table_direction(table, pivot_x, pivot_y, 10)) / 10;
  EXPECT_NEAR(turn(table_direction(table, pivot_x, pivot_y, 0), table_direction(table, pivot_x, pivot_y, -5)),
              -first_rate * 5, 1e-6);
  EXPECT_LT(first_rate * -5, 0);
}

// Every copied pixel is the source's with each channel multiplied by the
// brightness and rounded to nearest (half away from zero), at most 255;
// black is left out unless the copy is opaque; nothing lands off the face.
// The linear-light tables are the sRGB curve, rounded, at every entry; and
// each channel value comes back from linear light as itself.
TEST(LinearLight, TablesAreTheSrgbCurveRoundedAtEveryEntry) {
  const auto decoded = [](double srgb) { return srgb <= 0.04045 ? srgb / 12.92 : std::pow((srgb + 0.055) / 1.055, 2.4); };
  const auto encoded = [](double linear) {
    return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  };
  for (int v = 0; v < 256; ++v) {
    ASSERT_EQ(host::raster::to_linear(uint8_t(v)), uint16_t(std::lround(decoded(v / 255.0) * 65535))) << v;
    ASSERT_EQ(host::raster::to_srgb(host::raster::to_linear(uint8_t(v))), v);
  }
  for (uint32_t v = 0; v < 65536; ++v)
    ASSERT_EQ(host::raster::to_srgb(v), uint8_t(std::lround(encoded(double(v) / 65535) * 255))) << v;
  EXPECT_EQ(host::raster::to_srgb(70000), 255);
}

TEST(Blit, ScalesEachChannelAndClipsToTheFace) {
  std::mt19937 rng(5);
  const Image src = random_image(13, 9, rng);
  const Image face = random_image(20, 16, rng);
  const struct {
    int x, y;
  } places[] = {{3, 2}, {-4, -3}, {15, 12}, {-13, 0}, {20, 0}};
  for (const float brightness : {1.0f, host::dimmed_brightness, 0.5f, 0.0f, 1.7f})
    for (const bool opaque : {true, false})
      for (const auto& at : places) {
        Image out = face;
        host::raster::blit(out, src, at.x, at.y, opaque, brightness);
        for (int y = 0; y < face.height; ++y)
          for (int x = 0; x < face.width; ++x) {
            uint32_t expected = face.at(x, y);
            const int sx = x - at.x, sy = y - at.y;
            if (sx >= 0 && sy >= 0 && sx < src.width && sy < src.height && (opaque || src.at(sx, sy) != 0)) {
              expected = 0;
              for (int shift : {16, 8, 0}) {
                const double scaled = std::round(double((src.at(sx, sy) >> shift) & 0xFF) * double(brightness));
                expected |= uint32_t(std::min(scaled, 255.0)) << shift;
              }
            }
            ASSERT_EQ(out.at(x, y), expected) << brightness << " " << opaque << " at " << at.x << "," << at.y
                                              << " pixel " << x << "," << y;
          }
      }
}

// A turned bitmap is, for each face pixel, its 3 x 3 samples at 1/6, 1/2
// and 5/6 of the pixel mapped back into the source by the inverse turn, the
// nearest source pixel taken unless it is black or outside; face pixels
// with no covered sample are left out. The definition, sample by sample:
host::raster::Turned turned_by_definition(const Image& src, double src_x, double src_y, double face_x, double face_y,
                                          double degrees, int face_width, int face_height) {
  host::raster::Turned turned;
  double a = std::fmod(degrees, 360.0);
  if (a < 0) a += 360.0;
  double c = std::cos(a * M_PI / 180.0), s = std::sin(a * M_PI / 180.0);
  if (a == 0 || a == 90 || a == 180 || a == 270) c = std::round(c), s = std::round(s);
  const double spx = src_x + 0.5, spy = src_y + 0.5, fpx = face_x + 0.5, fpy = face_y + 0.5;
  for (int dy = 0; dy < face_height; ++dy)
    for (int dx = 0; dx < face_width; ++dx) {
      host::raster::Turned::Pixel p{dx, dy, 0, 0, 0, 0};
      for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
          const double u = dx + (2.0 * i + 1.0) / 6.0 - fpx, v = dy + (2.0 * j + 1.0) / 6.0 - fpy;
          const double sx = std::floor(spx + u * c + v * s), sy = std::floor(spy - u * s + v * c);
          if (sx < 0 || sy < 0 || sx >= src.width || sy >= src.height) continue;
          const uint32_t colour = src.at(int(sx), int(sy));
          if (colour == 0) continue;
          ++p.covered;
          p.sum_r += host::red(colour);
          p.sum_g += host::green(colour);
          p.sum_b += host::blue(colour);
        }
      if (p.covered > 0) turned.pixels.push_back(p);
    }
  return turned;
}

TEST(Turn, SamplesEveryFacePixelAsDefinedAndBlendsByCoverage) {
  std::mt19937 rng(11);
  const Image sources[] = {random_image(7, 23, rng), random_image(31, 5, rng), random_image(40, 40, rng),
                           random_image(1, 1, rng)};
  const double angles[] = {0, 90, 180, 270, -90, 45, 13.7, -100.25, 359.9, 753, 1e-7};
  const struct {
    double src_x, src_y, face_x, face_y;
  } places[] = {{3, 11, 30, 30}, {0.25, -2.5, 5.5, 58}, {15.5, 2, -3, 12}, {-20, 4, 62, -1}};
  constexpr int size = 64;
  const Image face = random_image(size, size, rng);
  for (const Image& src : sources)
    for (const double angle : angles)
      for (const auto& at : places) {
        const host::raster::Turned got =
            host::raster::turn(src, at.src_x, at.src_y, at.face_x, at.face_y, angle, size, size);
        const host::raster::Turned want =
            turned_by_definition(src, at.src_x, at.src_y, at.face_x, at.face_y, angle, size, size);
        ASSERT_EQ(got.pixels.size(), want.pixels.size()) << src.width << "x" << src.height << " at " << angle;
        for (size_t k = 0; k < got.pixels.size(); ++k) {
          const auto &g = got.pixels[k], &w = want.pixels[k];
          ASSERT_TRUE(g.x == w.x && g.y == w.y && g.covered == w.covered && g.sum_r == w.sum_r &&
                      g.sum_g == w.sum_g && g.sum_b == w.sum_b)
              << src.width << "x" << src.height << " at " << angle << ", pixel " << w.x << "," << w.y;
        }
        // Blending mixes each covered pixel's samples, by brightness, with
        // its old colour for the samples not covered, rounded to nearest.
        for (const float brightness : {1.0f, host::dimmed_brightness}) {
          Image out = face;
          host::raster::blend(out, got, brightness);
          for (const auto& p : want.pixels)
            for (const auto& [shift, sum] : {std::pair{16, p.sum_r}, {8, p.sum_g}, {0, p.sum_b}}) {
              const double old = (face.at(p.x, p.y) >> shift) & 0xFF;
              const double mixed = std::round((sum * double(brightness) + old * (9 - p.covered)) / 9);
              ASSERT_EQ((out.at(p.x, p.y) >> shift) & 0xFF, uint32_t(std::min(mixed, 255.0)))
                  << "pixel " << p.x << "," << p.y;
            }
        }
      }
}

// A bitmap resampled to another size and turned straight onto a picture
// (as a needle that moves is) gives the picture its turned pixels blended in
// give (as a needle that stays does), so a needle neither jumps when it
// stops nor when it starts; and passing over the squares that cover nothing
// changes no pixel: wholly and partly covered pixels, dimmed and not, sample
// points inside the bitmap, on its edges and past them.
TEST(Turn, StraightOntoThePictureAsTurnedThenBlended) {
  std::mt19937 rng(23);
  const Image face = random_image(48, 40, rng);
  Image solid(12, 12);
  for (uint32_t& p : solid.pixels) p = 0x406080u + (rng() & 0x0F0F0Fu);
  const struct {
    Image bitmap;
    double scale;
  } bitmaps[] = {{random_image(9, 23, rng), 0.67}, {random_image(30, 7, rng), 1.5}, {solid, 2.37}};
  const struct {
    double src_x, src_y, face_x, face_y, angle, aspect;
  } places[] = {{4, 10, 24, 20, 0, 1},    {4, 10, 24, 20, 37.5, 1},  {0, 0, 3, 38, -100.25, 1},
                {6, 2, 47, 1, 180, 0.8},  {2.5, 7, 20, 20, 359.9, 1.25}, {-30, 4, 10, 10, 90, 1}};
  for (const auto& b : bitmaps)
    for (const float brightness : {1.0f, host::dimmed_brightness}) {
      const int margin = 4;
      const host::ScaledPlacement at_size{b.scale, b.scale, double(margin), double(margin),
                                          int(std::ceil(b.bitmap.width * b.scale)) + 2 * margin,
                                          int(std::ceil(b.bitmap.height * b.scale)) + 2 * margin};
      const host::raster::Cutout cutout = host::scaled_cutout(b.bitmap, false, 1.0f, at_size);
      host::raster::Cutout every_square = cutout;
      every_square.square_covers.clear();
      for (const auto& p : places) {
        const host::raster::TurnPlacement at{p.src_x * b.scale + margin, p.src_y * b.scale + margin, p.face_x,
                                             p.face_y, p.angle, p.aspect};
        Image straight = face, blended = face, read_all = face;
        host::raster::turn_onto(straight, cutout, at, brightness);
        host::raster::blend(blended, host::raster::turn(cutout, at, face.width, face.height), brightness);
        host::raster::turn_onto(read_all, every_square, at, brightness);
        ASSERT_EQ(straight.pixels, blended.pixels) << b.scale << " at " << p.angle << ", brightness " << brightness;
        ASSERT_EQ(straight.pixels, read_all.pixels) << b.scale << " at " << p.angle << ", brightness " << brightness;
      }
    }
}

}  // namespace

