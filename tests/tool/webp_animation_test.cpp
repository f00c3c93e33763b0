// play's animated WebP: its frames, encoded on threads of their own, are
// the pictures added, in their order and at their times; a long animation
// holds a few pictures at a time; a failure on an encoder's thread is the
// caller's error, and leaves no file.
#include "tools/gaugehost/common/webp_animation.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/address_sanitizer.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/test_folder.h"
#include "tests/support/webp_frames.h"
#include "tools/gaugehost/common/cli.h"

namespace {

namespace fs = std::filesystem;
using gaugehost::WebpAnimation;

// A rectangle of the picture filled with pixels that differ from their
// neighbours (noise, which costs the encoder most), from `seed`.
void noise(host::Image& picture, int x0, int y0, int width, int height, uint32_t seed) {
  for (int y = y0; y < y0 + height; ++y)
    for (int x = x0; x < x0 + width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      picture.at(x, y) = seed >> 8;
    }
}

// Pictures that change as a panel's do: all at once, not at all, a pixel at
// an odd place, a corner, two far-apart places, in rectangles of every size
// (so that frames take the encoders unlike times and finish out of order).
std::vector<host::Image> changing_pictures(int width, int height) {
  std::vector<host::Image> pictures;
  host::Image picture(width, height, host::rgb(28, 28, 28));
  noise(picture, 0, 0, width, height, 1);
  pictures.push_back(picture);
  pictures.push_back(picture);  // still
  picture.at(width - 1, height - 1) = 0xFFFFFF;
  pictures.push_back(picture);  // one pixel at odd coordinates, far corner
  picture.at(3, 5) = 0;
  picture.at(width - 2, 0) = 0x123456;
  pictures.push_back(picture);  // two far apart
  for (int k = 0; k < 24; ++k) {
    const int w = 1 + (k * 37) % width, h = std::min(w, height);
    noise(picture, (k * 13) % (width - w + 1), (k * 7) % (height - h + 1), w, h, uint32_t(k) + 2);
    pictures.push_back(picture);
    if (k % 5 == 0) pictures.push_back(picture);  // still
  }
  pictures.push_back(host::Image(width, height, 0));  // all black: every pixel changed
  return pictures;
}

TEST(WebpAnimation, FramesAreThePicturesInOrderAtTheirTimes) {
  const test::TestFolder folder;
  const fs::path out = folder.path / "a.webp";
  const std::vector<host::Image> pictures = changing_pictures(97, 61);
  constexpr int fps = 30;  // not a divisor of a second
  WebpAnimation animation(out.string(), 97, 61);
  for (size_t k = 0; k < pictures.size(); ++k) animation.add(pictures[k], std::lround(double(k + 1) * 1000 / fps));
  EXPECT_TRUE(animation.last().pixels == pictures.back().pixels);
  animation.finish();
  EXPECT_FALSE(fs::exists(out.string() + ".partial"));
  const test::WebpFrames frames = test::decode_webp_frames(out);
  ASSERT_EQ(frames.pictures.size(), pictures.size());
  for (size_t k = 0; k < pictures.size(); ++k) {
    SCOPED_TRACE("picture " + std::to_string(k));
    EXPECT_TRUE(frames.pictures[k].pixels == pictures[k].pixels);
    EXPECT_EQ(frames.ends_ms[k], std::lround(double(k + 1) * 1000 / fps));
  }
}

// A picture ends after the one before, and no more than a frame's 24 bits
// of milliseconds after it: anything else is refused before it is queued.
TEST(WebpAnimation, APictureEndsAfterTheOneBefore) {
  const test::TestFolder folder;
  WebpAnimation animation((folder.path / "t.webp").string(), 4, 4);
  animation.add(host::Image(4, 4, 0), 50);
  for (const long long end_ms : {50LL, 10LL, 50LL + 0x1000000}) {
    SCOPED_TRACE(end_ms);
    EXPECT_THROW(animation.add(host::Image(4, 4, 0), end_ms), gaugehost::ToolError);
  }
  EXPECT_EQ(animation.pictures(), 1u);
  animation.add(host::Image(4, 4, 0xFFFFFF), 50 + 0xFFFFFF);
  animation.finish();
  EXPECT_EQ(test::decode_webp_frames(folder.path / "t.webp").ends_ms, (std::vector<int>{50, 50 + 0xFFFFFF}));
}

// The most memory the process has held resident since it started (kB).
long peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return 0;
}

// Pictures added much faster than they encode (each all noise, another
// than the picture before): the caller waits for the encoders instead of
// queueing them all, so the process's peak grows by a few pictures, not by
// most of the animation's 150 (queued all, they grew it by 120 on this
// machine, loaded). The figures are printed.
TEST(WebpAnimation, ALongAnimationHoldsAFewPicturesAtATime) {
#ifdef UNDER_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizer keeps freed memory a while: the peak would be its, not the animation's";
#endif
  const test::TestFolder folder;
  constexpr int side = 300, pictures = 150;
  constexpr long picture_kib = side * side * 4 / 1024;
  WebpAnimation animation((folder.path / "long.webp").string(), side, side);
  host::Image one(side, side, 0), other(side, side, 0);
  noise(one, 0, 0, side, side, 1);
  noise(other, 0, 0, side, side, 2);
  long after_ten = 0;
  for (int k = 0; k < pictures; ++k) {
    animation.add(k % 2 ? other : one, 50 * (k + 1));
    if (k == 10) after_ten = peak_resident_kib();
  }
  animation.finish();
  const long grown = peak_resident_kib() - after_ten;
  std::printf("peak resident memory after 10 pictures of %ld kB: %ld kB; after %d: %ld kB more\n",
              picture_kib, after_ten, pictures, grown);
  EXPECT_LT(grown, 40 * picture_kib) << "more than 40 pictures held at once";
}

// Frames go to the file from the encoders' threads: a file that cannot
// take them (here, larger than the process may write) fails the caller's
// next add or its finish with the file's name, and leaves no file.
TEST(WebpAnimation, AFileThatCannotBeWrittenFailsTheCallerAndLeavesNothing) {
  const test::TestFolder folder;
  const fs::path out = folder.path / "big.webp";
  // Every frame is larger than the file may be. One picture fails at
  // finish (add never waits for it); of many, an add fails once the queue
  // is full, and the caller stops drawing.
  for (const int pictures : {1, 40}) {
    SCOPED_TRACE(std::to_string(pictures) + " pictures");
    std::string error;
    bool finishing = false;
    {
      const test::FileSizeLimit limit(64 << 10);
      try {
        WebpAnimation animation(out.string(), 256, 256);
        host::Image picture(256, 256, 0);
        for (int k = 0; k < pictures; ++k) {
          noise(picture, 0, 0, 256, 256, uint32_t(k));
          animation.add(picture, 50 * (k + 1));
        }
        finishing = true;
        animation.finish();
      } catch (const gaugehost::ToolError& e) {
        error = e.what();
      }
    }
    EXPECT_EQ(finishing, pictures == 1);
    EXPECT_TRUE(error.starts_with("cannot write " + out.string() + ": ")) << error;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(out.string() + ".partial"));
  }
}

}  // namespace
