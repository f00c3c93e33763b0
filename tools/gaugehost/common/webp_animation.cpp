#include "tools/gaugehost/common/webp_animation.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cmath>

#include "tools/gaugehost/common/cli.h"

namespace gaugehost {
namespace {

struct Rect {
  int x, y, width, height;
};

// The smallest rectangle holding every pixel that differs, its corner on
// even coordinates (a frame's offset is stored halved); one pixel at the
// corner when nothing differs.
Rect changed(const host::Image& before, const host::Image& now) {
  int left = now.width, top = now.height, right = -1, bottom = -1;
  for (int y = 0; y < now.height; ++y)
    for (int x = 0; x < now.width; ++x)
      if (before.at(x, y) != now.at(x, y)) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  if (right < 0) return {0, 0, 1, 1};
  left &= ~1, top &= ~1;
  return {left, top, right - left + 1, bottom - top + 1};
}

// The rectangle of the picture as a lossless WebP bitstream; with `before`,
// the pixels equal to it are left transparent, so that blended over the
// picture before they keep it (and cost next to nothing).
std::vector<uint8_t> encode(const host::Image& picture, const host::Image* before, const Rect& r) {
  WebPConfig config;
  WebPPicture frame;
  if (!WebPConfigInit(&config) || !WebPPictureInit(&frame)) throw ToolError("the WebP encoder would not start");
  config.lossless = 1;
  config.method = 2;    // of 0 (fastest) to 6: little gained above on flat panel art
  config.quality = 50;  // lossless: the effort spent
  frame.use_argb = 1;
  frame.width = r.width;
  frame.height = r.height;
  WebPMemoryWriter out;
  WebPMemoryWriterInit(&out);
  frame.writer = WebPMemoryWrite;
  frame.custom_ptr = &out;
  if (!WebPPictureAlloc(&frame)) throw ToolError("out of memory encoding a WebP frame");
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) {
      const uint32_t pixel = picture.at(r.x + x, r.y + y);
      const bool kept = before && before->at(r.x + x, r.y + y) == pixel;
      frame.argb[size_t(y) * frame.argb_stride + x] = kept ? 0u : 0xFF000000u | pixel;
    }
  const bool ok = WebPEncode(&config, &frame);
  const int error = frame.error_code;
  WebPPictureFree(&frame);
  std::vector<uint8_t> bytes(out.mem, out.mem + out.size);
  WebPMemoryWriterClear(&out);
  if (!ok) throw ToolError("the WebP encoder failed (error " + std::to_string(error) + ")");
  return bytes;
}

}  // namespace

WebpAnimation::WebpAnimation(int width, int height, int fps)
    : width_(width), height_(height), fps_(fps), mux_(WebPMuxNew()) {
  if (!mux_) throw ToolError("out of memory starting a WebP animation");
}

WebpAnimation::~WebpAnimation() { WebPMuxDelete(mux_); }

void WebpAnimation::add(const host::Image& picture) {
  if (picture.width != width_ || picture.height != height_)
    throw ToolError("a picture of " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                    " in an animation of " + std::to_string(width_) + " x " + std::to_string(height_));
  const Rect r = pictures_ == 0 ? Rect{0, 0, width_, height_} : changed(previous_, picture);
  const std::vector<uint8_t> bitstream = encode(picture, pictures_ == 0 ? nullptr : &previous_, r);
  // Frame k ends at round((k + 1) * 1000 / fps) ms, so rates that do not
  // divide a second keep time over the whole animation.
  const auto end = [&](size_t k) { return std::llround(double(k) * 1000.0 / fps_); };
  WebPMuxFrameInfo frame{};
  frame.bitstream = {bitstream.data(), bitstream.size()};
  frame.x_offset = r.x;
  frame.y_offset = r.y;
  frame.duration = int(end(pictures_ + 1) - end(pictures_));
  frame.id = WEBP_CHUNK_ANMF;
  frame.dispose_method = WEBP_MUX_DISPOSE_NONE;
  frame.blend_method = pictures_ == 0 ? WEBP_MUX_NO_BLEND : WEBP_MUX_BLEND;
  if (WebPMuxPushFrame(mux_, &frame, 1) != WEBP_MUX_OK) throw ToolError("the WebP muxer refused a frame");
  previous_ = picture;
  ++pictures_;
}

std::vector<uint8_t> WebpAnimation::finish() {
  if (pictures_ == 0) throw ToolError("an animation without a picture");
  const WebPMuxAnimParams params{0xFF000000u, 0};  // black behind, looping for ever
  WebPData out{nullptr, 0};
  if (WebPMuxSetCanvasSize(mux_, width_, height_) != WEBP_MUX_OK ||
      WebPMuxSetAnimationParams(mux_, &params) != WEBP_MUX_OK || WebPMuxAssemble(mux_, &out) != WEBP_MUX_OK)
    throw ToolError("the WebP muxer could not assemble the animation");
  std::vector<uint8_t> bytes(out.bytes, out.bytes + out.size);
  WebPDataClear(&out);
  return bytes;
}

}  // namespace gaugehost
