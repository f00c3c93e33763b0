#pragma once
// How far a picture drawn at a size is from another of that size, for tests
// that hold a gauge drawn at another size than its face's within a
// tolerance of its own picture resampled.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "host/base/image.h"

namespace test {

// The largest difference of one colour channel, the mean over every
// channel, and the share of pixels that differ by more than 8 in some
// channel.
struct Difference {
  int most = 0;
  double mean = 0, share_over_8 = 0;
};

// `picture` from its pixel (x0, y0) against the whole of `want`.
inline Difference difference(const host::Image& picture, int x0, int y0, const host::Image& want) {
  Difference d;
  long total = 0, over = 0;
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x) {
      const uint32_t a = picture.at(x0 + x, y0 + y), b = want.at(x, y);
      int worst = 0;
      for (int shift : {16, 8, 0}) {
        const int channel = std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
        worst = std::max(worst, channel);
        total += channel;
      }
      d.most = std::max(d.most, worst);
      over += worst > 8;
    }
  d.mean = double(total) / (3.0 * want.width * want.height);
  d.share_over_8 = double(over) / (double(want.width) * want.height);
  return d;
}

// The tolerance of a gauge drawn at another size against its own picture
// resampled (the panel tests show where it comes from).
constexpr double scaled_mean_at_most = 4.5;
constexpr double scaled_share_over_8_at_most = 0.15;

}  // namespace test
