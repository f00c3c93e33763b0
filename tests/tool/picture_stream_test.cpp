// What a page's stream carries: the rectangles that changed, which put
// over what the page had give the picture as it stands, whatever pictures
// the page skipped; and nothing when nothing changed.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "tools/gaugehost/live/picture_stream.h"

namespace {

using gaugehost::PageStream;
using gaugehost::PictureRect;
using gaugehost::StreamMessage;

uint32_t read32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(bytes[at + i]);
  return v;
}

// Applies every picture message of `stream` over `picture`, as the page
// does; the kinds of the messages in order.
std::string put_together(const std::string& stream, host::Image& picture) {
  std::string kinds;
  for (size_t at = 0; at < stream.size();) {
    const auto kind = StreamMessage(stream[at]);
    const size_t length = read32(stream, at + 1);
    const size_t body = at + 5;
    EXPECT_LE(body + length, stream.size());
    kinds += char('0' + int(kind));
    if (kind == StreamMessage::picture) {
      const int width = int(read32(stream, body + 8)), height = int(read32(stream, body + 12));
      if (picture.width != width || picture.height != height) picture = host::Image(width, height);
      size_t p = body + 20;
      for (uint32_t n = read32(stream, body + 16); n > 0; --n) {
        const int x = int(read32(stream, p)), y = int(read32(stream, p + 4));
        const int w = int(read32(stream, p + 8)), h = int(read32(stream, p + 12));
        p += 16;
        for (int row = y; row < y + h; ++row)
          for (int column = x; column < x + w; ++column, p += 4) {
            EXPECT_EQ(uint8_t(stream[p + 3]), 255);
            picture.at(column, row) = host::rgb(uint8_t(stream[p]), uint8_t(stream[p + 1]), uint8_t(stream[p + 2]));
          }
      }
      EXPECT_EQ(p, body + length);
    }
    at = body + length;
  }
  return kinds;
}

host::Image noise(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  host::Image picture(width, height);
  for (uint32_t& pixel : picture.pixels) pixel = random() & 0xFFFFFF;
  return picture;
}

TEST(PictureStream, ChangedRectanglesCoverEveryChangeByTilesJoinedAlongRowsAndColumns) {
  const host::Image before = noise(100, 70, 1);
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> changed;  // pixels
    std::vector<PictureRect> rects;
  };
  const Case cases[] = {
      {"nothing", {}, {}},
      {"one pixel", {{40, 65}}, {{32, 64, 32, 6}}},
      {"two tiles side by side", {{31, 0}, {32, 0}}, {{0, 0, 64, 32}}},
      {"a column of tiles", {{99, 1}, {99, 40}, {96, 69}}, {{96, 0, 4, 70}}},
      {"apart", {{0, 0}, {70, 0}}, {{0, 0, 32, 32}, {64, 0, 32, 32}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host::Image now = before;
    for (auto [x, y] : c.changed) now.at(x, y) ^= 0x010101;
    const std::vector<PictureRect> rects = gaugehost::changed_rects(before, now);
    ASSERT_EQ(rects.size(), c.rects.size());
    for (size_t i = 0; i < rects.size(); ++i) {
      EXPECT_EQ(rects[i].x, c.rects[i].x);
      EXPECT_EQ(rects[i].y, c.rects[i].y);
      EXPECT_EQ(rects[i].width, c.rects[i].width);
      EXPECT_EQ(rects[i].height, c.rects[i].height);
    }
  }
  const std::vector<PictureRect> resized = gaugehost::changed_rects(before, noise(50, 20, 1));
  ASSERT_EQ(resized.size(), 1u);
  EXPECT_EQ(resized[0].width * resized[0].height, 50 * 20);
}

TEST(PictureStream, APageThatSkippedPicturesGetsWhatChangedSinceWhatItHad) {
  PageStream stream;
  const auto start = PageStream::Clock::now();
  host::Image page;  // what the page has put together
  auto picture = std::make_shared<const host::Image>(noise(90, 60, 2));
  EXPECT_EQ(put_together(stream.next(picture, "{\"a\":1}", "a1", "", 1, 1, start), page), "21");
  EXPECT_EQ(page.pixels, picture->pixels);

  // Pictures the page never got (its connection was busy): the next one
  // brings all that changed since the one it has.
  host::Image moved = *picture;
  for (int x = 0; x < 20; ++x) moved.at(x + 5, 7) = 0x123456;
  host::Image latest = moved;
  for (int y = 0; y < 30; ++y) latest.at(80, y + 20) = 0x654321;
  EXPECT_EQ(put_together(stream.next(std::make_shared<const host::Image>(latest), "{\"a\":1}", "a1", "", 3, 3, start), page),
            "2");
  EXPECT_EQ(page.pixels, latest.pixels);

  // Nothing changed: nothing sent, until the frame goes after a while.
  auto same = std::make_shared<const host::Image>(latest);
  EXPECT_EQ(stream.next(same, "{\"a\":1}", "a1", "", 4, 4, start), "");
  EXPECT_EQ(stream.quiet(5, 5, start + std::chrono::milliseconds(10)), "");
  EXPECT_EQ(put_together(stream.next(same, "{\"a\":1}", "a1", "", 6, 6, start + PageStream::quiet_interval), page), "3");
  // The state goes when it changes, or when the Reproduce box brought changed.
  EXPECT_EQ(put_together(stream.next(same, "{\"a\":2}", "a2", "", 7, 7, start + PageStream::quiet_interval), page), "1");
  EXPECT_EQ(stream.next(same, "{\"a\":2}", "a2", "", 8, 8, start + PageStream::quiet_interval), "");
  EXPECT_EQ(put_together(stream.next(same, "{\"a\":2,\"r\":1}", "a2", "r1", 9, 9, start + PageStream::quiet_interval), page),
            "1");
  EXPECT_EQ(stream.next(same, "{\"a\":2,\"r\":1}", "a2", "r1", 10, 10, start + PageStream::quiet_interval), "");
}

}  // namespace
