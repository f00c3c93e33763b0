#pragma once
// An animated WebP written picture by picture, lossless, to a file as the
// pictures come: memory holds the pictures waiting to be encoded (a few)
// and their frames' bytes, however long the animation. Every picture added
// is one frame of the file, even one equal to the picture before (an
// encoder that merges those would lose the count of panel frames): after
// the first, a frame holds only the rectangle where its picture differs
// from the one before, its unchanged pixels transparent and blended over
// the frame before, so still stretches and far-apart changes cost little.
//
// The pictures are encoded on threads of their own while the caller draws
// the next ones: a frame needs only its picture and the one before, so
// frames are encoded side by side and written in their order. A caller
// that draws faster than they encode waits when a few pictures are queued.
//
// The frames go to OUT.partial, which takes the output's name only when
// finished (host/base/partial_file.h): a run that fails half-way leaves
// what was at the output before.
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/base/image.h"
#include "host/base/partial_file.h"

namespace gaugehost {

class WebpAnimation {
 public:
  // A looping animation of width x height pictures for the file at
  // `path`; throws ToolError if its folder cannot be written.
  WebpAnimation(const std::string& path, int width, int height);
  // Stops encoding; without finish(), leaves the output as it was.
  ~WebpAnimation();
  WebpAnimation(const WebpAnimation&) = delete;
  WebpAnimation& operator=(const WebpAnimation&) = delete;

  // Queues the next picture, shown until `end_ms` milliseconds from the
  // start of the animation, for encoding, waiting while the queue is full;
  // throws ToolError if it is another size, ends no later than the picture
  // before or over 4 hours after it, or if the encoder or the file failed
  // on a picture before.
  void add(host::Image picture, long long end_ms);
  size_t pictures() const { return pictures_; }
  const host::Image& last() const { return *last_; }
  // Waits for every frame, completes the file and puts it at the path;
  // throws ToolError if nothing was added, the encoder failed or the file
  // cannot be written.
  void finish();

 private:
  // A picture to encode: the index-th, and the picture before (none for
  // the first).
  struct Job {
    size_t index;
    std::shared_ptr<const host::Image> before, picture;
    uint32_t duration_ms;
  };
  // A frame encoded, waiting for the frames before it to be written.
  struct Frame {
    std::vector<uint8_t> bytes;  // the frame's chunk
    bool alpha;                  // it holds transparent pixels
  };

  void encode_jobs();
  Frame encode_frame(const Job& job) const;
  void write_frames_in_order();  // with mutex_ held
  void stop_encoders();
  void write_at(uint64_t offset, const void* bytes, size_t size);
  void write_head();

  std::string path_;
  int width_, height_;
  std::optional<host::PartialFile> file_;
  size_t pictures_ = 0;  // added
  long long end_ms_ = 0;  // of the last added
  std::shared_ptr<const host::Image> last_;

  // Shared with the encoders, under mutex_.
  std::mutex mutex_;
  std::condition_variable job_queued_, frame_written_;
  std::deque<Job> jobs_;
  std::map<size_t, Frame> encoded_;  // by index, not written yet
  size_t written_ = 0;               // frames in the file
  uint64_t size_ = 0;                // bytes in the file
  bool alpha_ = false;               // a frame written holds transparent pixels
  bool stopping_ = false;
  std::exception_ptr failure_;       // the first error of an encoder
  std::vector<std::thread> encoders_;
};

}  // namespace gaugehost
