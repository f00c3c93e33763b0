#pragma once
// Pure drawing: decoding bitmaps, compositing element images, text and PNG
// output. Knows nothing about modules or records; the panel host decides
// what to draw where.
#include <cstdint>
#include <string>
#include <vector>

#include "host/image.h"

namespace host::raster {

// Brightness of elements drawn without the luminous bit while the panel
// lights are on.
constexpr float dimmed = 0.35f;

// Decodes a packed DIB as a bitmap resource stores it (BITMAPINFOHEADER,
// palette, bottom-up or top-down rows, 8-bit palettised or 24-bit).
// Returns an empty image and sets error for anything else, and for a
// bitmap of more than max_pixels pixels.
Image decode_dib(const uint8_t* data, size_t size, std::string& error, uint64_t max_pixels = UINT64_MAX);

// Copies src with its top-left corner at (x, y). Opaque copies every pixel;
// otherwise pure black (0,0,0) is transparent. Every colour channel is
// multiplied by brightness. Pixels outside dst are clipped.
void blit(Image& dst, const Image& src, int x, int y, bool opaque, float brightness);

// A bitmap turned onto a face, before it is blended in: for every face
// pixel it covers, how many of its samples the bitmap covers and the sum of
// their colours. It depends on the bitmap and the placement only, so a
// caller may keep it while they stay the same.
struct Turned {
  static constexpr int samples = 9;
  struct Pixel {
    int x, y, covered;
    uint32_t sum_r, sum_g, sum_b;
  };
  std::vector<Pixel> pixels;
};

// Samples src turned by angle_degrees clockwise about its point (src_x,
// src_y), which lands on the face at (face_x, face_y), for a face of that size.
Turned turn(const Image& src, double src_x, double src_y, double face_x, double face_y, double angle_degrees,
            int face_width, int face_height);
// Blends a turned bitmap into dst, its colours multiplied by brightness.
void blend(Image& dst, const Turned& turned, float brightness);

// Draws src turned by angle_degrees clockwise (screen coordinates, y down)
// about its point (src_x, src_y), which lands on the face at (face_x, face_y).
// Pure black is transparent. Sampled so that thin shapes stay solid.
void draw_rotated(Image& dst, const Image& src, double src_x, double src_y, double face_x, double face_y,
                  double angle_degrees, float brightness);

// One point of a needle's calibration table, in face pixels.
struct CalibrationPoint {
  int x = 0;
  int y = 0;
  double value = 0;
};

// Direction, in degrees clockwise from the face's +x axis (y down), in which
// a needle pivoted at (pivot_x, pivot_y) points for value: each point gives a
// direction from the pivot, values between neighbouring points (by value;
// tables may run in either order) are interpolated along the shorter turn
// between their directions, and values past the first or last point continue
// at the rate of the nearest segment.
double table_direction(const std::vector<CalibrationPoint>& table, double pivot_x, double pivot_y, double value);

// Draws text in Liberation Sans, centred horizontally and vertically in the
// box, in colour (0x00RRGGBB), at a pixel height that fits the box. False,
// with a one-line error naming the font file, if the font cannot be loaded.
bool draw_text(Image& dst, const std::string& text, int box_x, int box_y, int box_w, int box_h, uint32_t colour,
               float brightness, std::string& error);

// The font file draw_text uses: where the build found Liberation Sans,
// unless the environment variable GAUGEHOST_FONT names another file.
std::string font_path();

// Writes a PNG; false with a one-line error naming the file on failure.
bool write_png(const Image& image, const std::string& path, std::string& error);

}  // namespace host::raster
