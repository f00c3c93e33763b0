#pragma once
// Which pictures an animation of a run holds, and when each ends: it lasts
// as long as the run's frames take at the host's clock (60 a second), with
// `fps` pictures a second. Picture k of count() is the picture after frame
// floor(k * 60 / fps), the last frame run by time k / fps, and ends then;
// the last picture is the one at the end of the run, ending at frames / 60.
// At 20 a second: frames 3, 6, 9, ... and the end, each shown 50 ms, the
// last 33 to 67 ms. Each picture ends at its time rounded to the
// millisecond, so the durations add up to the run's time exactly. A run of
// no frame is a still, shown for one picture's time.
#include "host/base/frame_clock.h"

namespace gaugehost {

class PictureTimes {
 public:
  // fps from 1 to host::frames_per_second, frames 0 or more.
  PictureTimes(long long frames, int fps) : frames_(frames), fps_(fps) {}

  // frames * fps / 60 to the nearest whole number, at least 1.
  long long count() const {
    const long long nearest = (2 * frames_ * fps_ + host::frames_per_second) / (2 * host::frames_per_second);
    return nearest > 1 ? nearest : 1;
  }
  // The frame (counted from 1) whose picture the k-th picture is, for k
  // below count(); the count()-th is the picture at the end.
  long long frame_of(long long k) const { return k * host::frames_per_second / fps_; }
  // When the k-th picture (counted from 1) ends, in milliseconds.
  long long end_ms(long long k) const {
    if (k < count()) return rounded_ms(k, fps_);
    return frames_ > 0 ? rounded_ms(frames_, host::frames_per_second) : rounded_ms(1, fps_);
  }

 private:
  // numerator / denominator seconds in milliseconds, to the nearest.
  static long long rounded_ms(long long numerator, long long denominator) {
    return (2000 * numerator + denominator) / (2 * denominator);
  }

  long long frames_;
  int fps_;
};

}  // namespace gaugehost
