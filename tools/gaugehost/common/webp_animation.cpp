#include "tools/gaugehost/common/webp_animation.h"

#include <webp/encode.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include <pthread.h>
#include <unistd.h>

#include "host/base/host_error.h"
#include "host/base/rect.h"
#include "tools/gaugehost/common/cli.h"

namespace gaugehost {
namespace {

using host::Rect;

// The smallest rectangle holding every pixel that differs, its corner on
// even coordinates (a frame's offset is stored halved); one pixel at the
// corner when nothing differs. Rows alike are passed over whole.
Rect changed(const host::Image& before, const host::Image& now) {
  const size_t row_bytes = size_t(now.width) * sizeof(uint32_t);
  int left = now.width, top = -1, right = -1, bottom = -1;
  for (int y = 0; y < now.height; ++y) {
    const uint32_t* was = &before.pixels[size_t(y) * now.width];
    const uint32_t* is = &now.pixels[size_t(y) * now.width];
    if (std::memcmp(was, is, row_bytes) == 0) continue;
    if (top < 0) top = y;
    bottom = y;
    int first = 0, last = now.width - 1;  // a pixel of the row differs
    while (was[first] == is[first]) ++first;
    while (was[last] == is[last]) --last;
    left = std::min(left, first), right = std::max(right, last);
  }
  if (top < 0) return {0, 0, 1, 1};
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
  // Of the shipped flight's frames, method 1 at quality 50 encodes in four
  // fifths of the time of method 2, for 1 % more bytes; method 0 takes half
  // the time again but twice the bytes.
  config.method = 1;
  config.quality = 50;
  config.exact = 1;  // the transparent pixels are zero already: no pass to clear them
  frame.use_argb = 1;
  frame.width = r.width;
  frame.height = r.height;
  WebPMemoryWriter out;
  WebPMemoryWriterInit(&out);
  frame.writer = WebPMemoryWrite;
  frame.custom_ptr = &out;
  if (!WebPPictureAlloc(&frame)) throw ToolError("out of memory encoding a WebP frame");
  for (int y = 0; y < r.height; ++y) {
    const size_t from = size_t(r.y + y) * picture.width + r.x;
    const uint32_t* is = &picture.pixels[from];
    const uint32_t* was = before ? &before->pixels[from] : nullptr;
    uint32_t* argb = frame.argb + size_t(y) * frame.argb_stride;
    for (int x = 0; x < r.width; ++x) argb[x] = was && was[x] == is[x] ? 0u : 0xFF000000u | is[x];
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

// Threads encoding: one a core, at most two. A frame takes about as long
// to encode as to draw, so two keep up with the thread that draws; each
// more would reserve some 72 MB of address space (its stack and its malloc
// arena) for nothing.
size_t encoder_count() { return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 2); }

}  // namespace

WebpAnimation::WebpAnimation(const std::string& path, int width, int height)
    : path_(path), width_(width), height_(height) {
  try {
    file_.emplace(path_);
  } catch (const host::HostError& e) {
    throw ToolError(e.what());
  }
  try {
    write_head();
    for (size_t i = encoder_count(); i > 0; --i) {
      try {
        encoders_.emplace_back([this] { encode_jobs(); });
      } catch (const std::system_error& e) {  // no room for a thread: fewer do
        if (encoders_.empty()) throw ToolError(std::string("cannot start a thread to encode the animation: ") + e.what());
        break;
      }
      pthread_setname_np(encoders_.back().native_handle(), "webp encoder");  // as top and perf show it
    }
  } catch (...) {
    stop_encoders();
    file_.reset();
    throw;
  }
}

WebpAnimation::~WebpAnimation() {
  stop_encoders();
}

void WebpAnimation::stop_encoders() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  job_queued_.notify_all();
  for (std::thread& encoder : encoders_) encoder.join();
  encoders_.clear();
}

void WebpAnimation::write_at(uint64_t offset, const void* bytes, size_t size) {
  try {
    file_->write_at(offset, std::string_view(static_cast<const char*>(bytes), size));
  } catch (const host::HostError& e) {
    throw ToolError(e.what());
  }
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
  write_at(0, head.data(), head.size());
  size_ = std::max(size_, uint64_t(head.size()));
}

void WebpAnimation::add(host::Image picture, long long end_ms) {
  if (picture.width != width_ || picture.height != height_)
    throw ToolError("a picture of " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                    " in an animation of " + std::to_string(width_) + " x " + std::to_string(height_));
  // A frame's duration is 24 bits of milliseconds.
  if (end_ms <= end_ms_ || end_ms - end_ms_ > 0xFFFFFF)
    throw ToolError("a picture ending at " + std::to_string(end_ms) + " ms after one ending at " +
                    std::to_string(end_ms_) + " ms");
  const auto duration = uint32_t(end_ms - end_ms_);
  auto shared = std::make_shared<const host::Image>(std::move(picture));
  // Enough queued to keep every encoder busy while the caller draws, few
  // enough that a long animation holds no more than a short one.
  const size_t queued_at_most = encoders_.size() + 2;
  std::unique_lock lock(mutex_);
  frame_written_.wait(lock, [&] { return failure_ || pictures_ - written_ < queued_at_most; });
  if (failure_) std::rethrow_exception(failure_);
  jobs_.push_back({pictures_, last_, shared, duration});
  ++pictures_;
  end_ms_ = end_ms;
  last_ = std::move(shared);
  lock.unlock();
  job_queued_.notify_one();
}

WebpAnimation::Frame WebpAnimation::encode_frame(const Job& job) const {
  const Rect r = job.before ? changed(*job.before, *job.picture) : Rect{0, 0, width_, height_};
  bool alpha = false;
  const std::vector<uint8_t> image = image_chunks(encode(*job.picture, job.before.get(), r), alpha);
  Frame frame{{}, alpha};
  put_tag(frame.bytes, "ANMF", uint32_t(16 + image.size()));
  put(frame.bytes, uint32_t(r.x / 2), 3);
  put(frame.bytes, uint32_t(r.y / 2), 3);
  put(frame.bytes, uint32_t(r.width - 1), 3);
  put(frame.bytes, uint32_t(r.height - 1), 3);
  put(frame.bytes, job.duration_ms, 3);
  put(frame.bytes, job.before ? 0x00 : 0x02, 1);  // the first not blended; none disposed
  frame.bytes.insert(frame.bytes.end(), image.begin(), image.end());
  return frame;
}

void WebpAnimation::encode_jobs() {
  std::unique_lock lock(mutex_);
  for (;;) {
    job_queued_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;
    size_t index = jobs_.front().index;
    std::optional<Frame> frame;
    std::exception_ptr error;
    {
      const Job job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      try {
        frame = encode_frame(job);
      } catch (...) {
        error = std::current_exception();
      }
    }
    lock.lock();
    try {
      if (error) std::rethrow_exception(error);
      encoded_.emplace(index, std::move(*frame));
      write_frames_in_order();
    } catch (...) {
      if (!failure_) failure_ = std::current_exception();
      jobs_.clear();
      encoded_.clear();
    }
    frame_written_.notify_all();
  }
}

void WebpAnimation::write_frames_in_order() {
  if (failure_) return;
  for (auto next = encoded_.begin(); next != encoded_.end() && next->first == written_; next = encoded_.begin()) {
    const Frame& frame = next->second;
    if (size_ + frame.bytes.size() > 0xFFFFFFF0u)
      throw ToolError(path_ + ": an animation larger than a WebP file can be");
    write_at(size_, frame.bytes.data(), frame.bytes.size());
    size_ += frame.bytes.size();
    alpha_ = alpha_ || frame.alpha;
    ++written_;
    encoded_.erase(next);
  }
}

void WebpAnimation::finish() {
  if (pictures_ == 0) throw ToolError("an animation without a picture");
  {
    std::unique_lock lock(mutex_);
    frame_written_.wait(lock, [&] { return failure_ || written_ == pictures_; });
  }
  stop_encoders();
  if (failure_) std::rethrow_exception(failure_);
  write_head();
  try {
    file_->commit();
  } catch (const host::HostError& e) {
    file_.reset();
    throw ToolError(e.what());
  }
  file_.reset();
}

}  // namespace gaugehost
