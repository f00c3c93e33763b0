#pragma once
// An animated WebP built picture by picture, lossless. Every picture added
// is one frame of the file, even one equal to the picture before (an
// encoder that merges those would lose the count of panel frames): after
// the first, a frame holds only the rectangle where its picture differs
// from the one before, its unchanged pixels transparent and blended over
// the frame before, so still stretches and far-apart changes cost little.
#include <cstdint>
#include <string>
#include <vector>

#include "host/image.h"

struct WebPMux;

namespace gaugehost {

class WebpAnimation {
 public:
  // Pictures of width x height shown `fps` to the second, looping.
  WebpAnimation(int width, int height, int fps);
  ~WebpAnimation();
  WebpAnimation(const WebpAnimation&) = delete;
  WebpAnimation& operator=(const WebpAnimation&) = delete;

  // Adds the next picture; throws ToolError if it is another size or the
  // encoder fails.
  void add(const host::Image& picture);
  size_t pictures() const { return pictures_; }
  const host::Image& last() const { return previous_; }
  // The file's bytes; throws ToolError if nothing was added.
  std::vector<uint8_t> finish();

 private:
  int width_, height_, fps_;
  size_t pictures_ = 0;
  host::Image previous_;
  WebPMux* mux_;
};

}  // namespace gaugehost
