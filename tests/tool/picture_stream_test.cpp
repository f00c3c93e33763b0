// What a page's stream carries: the rectangles that changed, which put
// over what the page had give the picture as it stands, whatever pictures
// the page skipped; and nothing when nothing changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

// Random pictures and random changes (pixels, rectangles, L shapes, lines,
// everything or nothing) at tile sizes that do and do not divide them: the
// rectangles are whole tiles, none overlapping, that are exactly the tiles
// with a changed pixel; and the message, put over the old picture, gives
// the new one.
TEST(PictureStream, RandomChangesAreCoveredByExactlyTheirTilesAndPutTogetherGiveTheNewPicture) {
  for (unsigned seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto below = [&](int n) { return int(random() % unsigned(n)); };
    const int width = 1 + below(140), height = 1 + below(110);
    const int tile = std::array{1, 2, 5, 8, 16, 32}[size_t(below(6))];
    const host::Image before = noise(width, height, seed);
    host::Image now = before;
    const auto fill = [&](int x, int y, int w, int h) {
      for (int row = y; row < std::min(height, y + h); ++row)
        for (int column = x; column < std::min(width, x + w); ++column) now.at(column, row) ^= 1u + (random() & 0xFFFFFE);
    };
    for (int changes = below(4); changes > 0; --changes) {
      const int x = below(width), y = below(height);
      switch (below(8)) {
        case 0:  // scattered pixels
          for (int n = 1 + below(20); n > 0; --n) {
            const int px = below(width), py = below(height);
            fill(px, py, 1, 1);
          }
          break;
        case 1: {  // a rectangle
          const int w = 1 + below(width), h = 1 + below(height);
          fill(x, y, w, h);
          break;
        }
        case 2:
        case 5:
        case 6: {  // an L: a bar along a row with a bar down from one of its ends, either way up
          const int across = 1 + below(width), down = 1 + below(height), thick = 1 + below(3 * tile);
          fill(x, y, across, thick);
          const int from = below(2) ? x : std::min(width, x + across) - thick;
          const int top = below(2) ? y : std::max(0, y - down);
          fill(std::max(0, from), top, thick, down);
          break;
        }
        case 3:  // a row or a column
          if (below(2)) fill(0, y, width, 1);
          else fill(x, 0, 1, height);
          break;
        case 4:  // a staircase of small blocks
          for (int step = 0; step < 6; ++step) {
            const int w = 1 + below(tile * 2), h = 1 + below(tile * 2);
            fill(x + step * tile, y + step * tile, w, h);
          }
          break;
        default:  // everything, now and then
          if (below(3) == 0) fill(0, 0, width, height);
      }
    }

    const std::vector<PictureRect> rects = gaugehost::changed_rects(before, now, tile);
    std::vector<int> covered(size_t(width) * height, 0);
    for (const PictureRect& r : rects) {
      ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 && r.x + r.width <= width && r.y + r.height <= height)
          << r.x << "," << r.y << " " << r.width << "x" << r.height;
      EXPECT_TRUE(r.x % tile == 0 && r.y % tile == 0) << r.x << "," << r.y;
      EXPECT_TRUE((r.x + r.width) % tile == 0 || r.x + r.width == width) << r.x << " + " << r.width;
      EXPECT_TRUE((r.y + r.height) % tile == 0 || r.y + r.height == height) << r.y << " + " << r.height;
      for (int row = r.y; row < r.y + r.height; ++row)
        for (int column = r.x; column < r.x + r.width; ++column) ++covered[size_t(row) * width + column];
    }
    // Which tiles have a changed pixel.
    const int across = (width + tile - 1) / tile;
    std::vector<bool> changed(size_t(across) * ((height + tile - 1) / tile), false);
    for (int row = 0; row < height; ++row)
      for (int column = 0; column < width; ++column)
        if (before.at(column, row) != now.at(column, row)) changed[size_t(row / tile) * across + column / tile] = true;
    int wrong = 0;
    for (int row = 0; row < height; ++row)
      for (int column = 0; column < width; ++column) {
        const int expected = changed[size_t(row / tile) * across + column / tile] ? 1 : 0;
        if (covered[size_t(row) * width + column] != expected && wrong++ < 3)
          ADD_FAILURE() << "pixel " << column << "," << row << " in " << covered[size_t(row) * width + column]
                        << " rectangles, its tile " << (expected ? "changed" : "unchanged");
      }
    EXPECT_EQ(wrong, 0) << width << "x" << height << " in tiles of " << tile;

    host::Image page = before;
    put_together(gaugehost::picture_message(now, rects, 1, 1), page);
    EXPECT_EQ(page.pixels, now.pixels);
  }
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
