#include "tools/gaugehost/common/webp_animation.h"

#include <webp/encode.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include <unistd.h>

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

// The rectangle of the picture as a lossless WebP file; with `before`, the
// pixels equal to it are left transparent, so that blended over the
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

// Little-endian fields of the container.
void put(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}
void put_tag(std::vector<uint8_t>& out, const char* tag, uint32_t size) {
  out.insert(out.end(), tag, tag + 4);
  put(out, size, 4);
}

// The image chunks of an encoded WebP file (its VP8L chunk), which a
// frame of an animation holds; and whether the image uses alpha.
std::vector<uint8_t> image_chunks(const std::vector<uint8_t>& file, bool& alpha) {
  std::vector<uint8_t> chunks;
  for (size_t at = 12; at + 8 <= file.size();) {
    const uint32_t size = uint32_t(file[at + 4]) | uint32_t(file[at + 5]) << 8 | uint32_t(file[at + 6]) << 16 |
                          uint32_t(file[at + 7]) << 24;
    const size_t end = std::min(file.size(), at + 8 + size + (size & 1));
    if (std::memcmp(&file[at], "VP8L", 4) == 0 && size >= 5) alpha = alpha || (file[at + 8 + 4] & 0x10) != 0;
    if (std::memcmp(&file[at], "VP8X", 4) != 0)
      chunks.insert(chunks.end(), file.begin() + long(at), file.begin() + long(end));
    at = end;
  }
  return chunks;
}

// The file's head: RIFF, the extended header (animation; alpha if a frame
// has it) and the animation's parameters (black behind, looping for ever).
constexpr size_t head_size = 12 + 18 + 14;

}  // namespace

WebpAnimation::WebpAnimation(const std::string& path, int width, int height, int fps)
    : path_(path), partial_(path + ".partial"), width_(width), height_(height), fps_(fps) {
  file_ = std::fopen(partial_.c_str(), "wb");
  if (!file_) throw ToolError("cannot write " + path_ + ": " + std::strerror(errno));
  write_head();
}

WebpAnimation::~WebpAnimation() {
  if (!file_) return;
  std::fclose(file_);
  ::unlink(partial_.c_str());
}

void WebpAnimation::write(const void* bytes, size_t size) {
  if (std::fwrite(bytes, 1, size, file_) != size)
    throw ToolError("cannot write " + path_ + ": " + std::strerror(errno));
  size_ += size;
}

void WebpAnimation::write_head() {
  std::vector<uint8_t> head;
  put_tag(head, "RIFF", uint32_t(std::max<uint64_t>(size_, head_size) - 8));
  head.insert(head.end(), {'W', 'E', 'B', 'P'});
  put_tag(head, "VP8X", 10);
  put(head, alpha_ ? 0x12 : 0x02, 4);  // the animation flag, and the alpha flag
  put(head, uint32_t(width_ - 1), 3);
  put(head, uint32_t(height_ - 1), 3);
  put_tag(head, "ANIM", 6);
  put(head, 0xFF000000u, 4);  // the background: blue, green, red, alpha
  put(head, 0, 2);            // loops: for ever
  if (std::fseek(file_, 0, SEEK_SET) != 0) throw ToolError("cannot write " + path_ + ": " + std::strerror(errno));
  const uint64_t written = size_;
  write(head.data(), head.size());
  size_ = std::max(written, uint64_t(head.size()));
  if (std::fseek(file_, 0, SEEK_END) != 0) throw ToolError("cannot write " + path_ + ": " + std::strerror(errno));
}

void WebpAnimation::add(const host::Image& picture) {
  if (picture.width != width_ || picture.height != height_)
    throw ToolError("a picture of " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                    " in an animation of " + std::to_string(width_) + " x " + std::to_string(height_));
  const Rect r = pictures_ == 0 ? Rect{0, 0, width_, height_} : changed(previous_, picture);
  const std::vector<uint8_t> image = image_chunks(encode(picture, pictures_ == 0 ? nullptr : &previous_, r), alpha_);
  // Frame k ends at round((k + 1) * 1000 / fps) ms, so rates that do not
  // divide a second keep time over the whole animation.
  const auto end = [&](size_t k) { return std::llround(double(k) * 1000.0 / fps_); };
  std::vector<uint8_t> frame;
  put_tag(frame, "ANMF", uint32_t(16 + image.size()));
  put(frame, uint32_t(r.x / 2), 3);
  put(frame, uint32_t(r.y / 2), 3);
  put(frame, uint32_t(r.width - 1), 3);
  put(frame, uint32_t(r.height - 1), 3);
  put(frame, uint32_t(end(pictures_ + 1) - end(pictures_)), 3);
  put(frame, pictures_ == 0 ? 0x02 : 0x00, 1);  // the first not blended; none disposed
  frame.insert(frame.end(), image.begin(), image.end());
  if (size_ + frame.size() > 0xFFFFFFF0u) throw ToolError(path_ + ": an animation larger than a WebP file can be");
  write(frame.data(), frame.size());
  previous_ = picture;
  ++pictures_;
}

void WebpAnimation::finish() {
  if (pictures_ == 0) throw ToolError("an animation without a picture");
  write_head();
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!closed || std::rename(partial_.c_str(), path_.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(partial_.c_str());
    throw ToolError("cannot write " + path_ + ": " + why);
  }
}

}  // namespace gaugehost
