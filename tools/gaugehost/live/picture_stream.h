#pragma once
// What one page's stream (GET /api/stream) carries, and how little: the
// rectangles of the picture that changed since what that page last got,
// the state when it changed, and otherwise a few bytes now and then that
// keep the page's frame count and tell a closed page's connection apart.
//
// Every message is a kind byte, the length of what follows (4 bytes), and
// that; numbers are little-endian unsigned 32-bit:
//
//   1 state    the state as JSON (UTF-8), as the requests answer it
//   2 picture  frame, change, width, height, count, then count rectangles:
//              x, y, w, h and w * h pixels of 4 bytes (red, green, blue,
//              255), row by row; width x height is the whole picture
//   3 frame    frame, change: nothing else changed
//
// `change` is the bench's change number the picture is of: a page that set
// a variable and was answered with change C sees it painted in the first
// picture of change C or later.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/base/image.h"
#include "host/base/rect.h"

namespace gaugehost {

enum class StreamMessage : uint8_t { state = 1, picture = 2, frame = 3 };

using PictureRect = host::Rect;

// The rectangles where `now` differs from `before`, found by tiles of
// `tile` pixels and joined along rows and down columns; the whole picture
// if the sizes differ.
std::vector<PictureRect> changed_rects(const host::Image& before, const host::Image& now, int tile = 32);

// One message of each kind.
std::string state_message(const std::string& json);
std::string picture_message(const host::Image& picture, const std::vector<PictureRect>& rects, uint64_t frame,
                            uint64_t change);
std::string frame_message(uint64_t frame, uint64_t change);

// What a page has been sent: the next message for it from a view of the
// bench, or nothing if the page has that already.
class PageStream {
 public:
  using Clock = std::chrono::steady_clock;
  // Without anything else to say, the frame is sent this often: the page
  // counts frames by it, and a write is how a closed page is noticed.
  static constexpr auto quiet_interval = std::chrono::milliseconds(250);
  // The Reproduce box's steps grow with every frame: sent no more often
  // (a page writing a long steps file into its box 4 times a second spends
  // as long on it as on drawing its pictures).
  static constexpr auto reproduce_interval = std::chrono::milliseconds(1000);

  // Whether the next view should bring the Reproduce box's steps.
  bool wants_reproduce(Clock::time_point now) const { return now - reproduce_sent_ >= reproduce_interval; }
  // The messages for this view: its picture's changed rectangles, its state
  // if that changed (`state_key`: the state without what moves every frame;
  // `reproduce`: the Reproduce box, when brought), or the frame if nothing
  // went for a while. Empty if nothing is to be sent.
  std::string next(const std::shared_ptr<const host::Image>& picture, const std::string& state, const std::string& state_key,
                   const std::string& reproduce, uint64_t frame, uint64_t change, Clock::time_point now);
  // Nothing changed: the frame, if nothing went for a while.
  std::string quiet(uint64_t frame, uint64_t change, Clock::time_point now);

 private:
  std::shared_ptr<const host::Image> sent_;  // the picture the page has
  std::string state_key_;
  std::string reproduce_;
  Clock::time_point reproduce_sent_{};
  Clock::time_point last_write_{};
};

}  // namespace gaugehost
