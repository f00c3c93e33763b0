#pragma once
// An animated WebP written picture by picture, lossless, to a file as the
// pictures come: memory holds the picture before and one frame's bytes,
// however long the animation. Every picture added is one frame of the
// file, even one equal to the picture before (an encoder that merges those
// would lose the count of panel frames): after the first, a frame holds
// only the rectangle where its picture differs from the one before, its
// unchanged pixels transparent and blended over the frame before, so still
// stretches and far-apart changes cost little.
//
// The frames go to a file beside the output, which takes the output's
// name only when finished: a run that fails half-way leaves what was at
// the output before.
#include <cstdint>
#include <cstdio>
#include <string>

#include "host/image.h"

namespace gaugehost {

class WebpAnimation {
 public:
  // An animation of width x height pictures shown `fps` to the second,
  // looping, for the file at `path`; throws ToolError if its folder cannot
  // be written.
  WebpAnimation(const std::string& path, int width, int height, int fps);
  ~WebpAnimation();
  WebpAnimation(const WebpAnimation&) = delete;
  WebpAnimation& operator=(const WebpAnimation&) = delete;

  // Adds the next picture; throws ToolError if it is another size or the
  // encoder or the file fails.
  void add(const host::Image& picture);
  size_t pictures() const { return pictures_; }
  const host::Image& last() const { return previous_; }
  // Completes the file and puts it at the path; throws ToolError if
  // nothing was added or the file cannot be written.
  void finish();

 private:
  void write(const void* bytes, size_t size);
  void write_head();

  std::string path_, partial_;
  int width_, height_, fps_;
  std::FILE* file_ = nullptr;
  size_t pictures_ = 0;
  uint64_t size_ = 0;  // bytes written
  bool alpha_ = false;  // a frame holds transparent pixels
  host::Image previous_;
};

}  // namespace gaugehost
