/*
 * Turns pictures and state into the binary messages of one page's stream, sending only what that
 * page lacks. PageStream::next compares the new picture with the one last sent, cuts the
 * difference into rectangles and packs their pixels. State goes out when its key or the brought
 * steps changed, and quiet fills longer silences with a short frame message. What the page holds
 * is remembered between calls, so each page needs its own PageStream.
 */
#include "tools/gaugehost/live/picture_stream.h"

#include <algorithm>
#include <cstring>

namespace gaugehost {
namespace {

// Low byte first on every machine: 0x01020304 goes out as 04 03 02 01. A larger value keeps only
// its low 32 bits.
void put32(std::string& out, uint64_t value) {
  const uint32_t v = uint32_t(value);
  const char bytes[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  out.append(bytes, 4);
}

// The 5 reserved bytes are the kind and the length. The caller must append exactly `length` bytes,
// or the reader loses the start of the next message.
std::string message(StreamMessage kind, size_t length) {
  std::string out;
  out.reserve(5 + length);
  out.push_back(char(kind));
  put32(out, length);
  return out;
}

// Both images must have the same size and contain the whole rectangle; changed_rects makes sure of
// both before calling.
bool rows_differ(const host::Image& a, const host::Image& b, int x, int y, int width, int height) {
  for (int row = y; row < y + height; ++row)
    if (std::memcmp(&a.pixels[size_t(row) * a.width + x], &b.pixels[size_t(row) * b.width + x],
                    size_t(width) * sizeof(uint32_t)) != 0)
      return true;
  return false;
}

}  // namespace

std::vector<PictureRect> changed_rects(const host::Image& before, const host::Image& now, int tile) {
  if (now.empty()) return {};
  if (before.width != now.width || before.height != now.height) return {{0, 0, now.width, now.height}};
  // Runs of changed tiles along each row of tiles; a run that spans the
  // same columns as one in the row of tiles above extends it downwards.
  std::vector<PictureRect> rects;
  // Indices, since a push_back may move the rectangles in memory.
  std::vector<size_t> above;  // indices in rects of the runs of the row above
  for (int y = 0; y < now.height; y += tile) {
    const int h = std::min(tile, now.height - y);
    std::vector<size_t> here;
    for (int x = 0; x < now.width;) {
      const int w = std::min(tile, now.width - x);
      if (!rows_differ(before, now, x, y, w, h)) {
        x += w;
        continue;
      }
      // With a width of 100 and tiles of 32, the tiles are 32, 32, 32 and 4 wide; changes in the
      // second and third give x = 32, end = 96, one run 64 wide.
      int end = x + w;
      while (end < now.width) {
        const int next = std::min(tile, now.width - end);
        if (!rows_differ(before, now, end, y, next, h)) break;
        end += next;
      }
      const auto same_columns = std::find_if(above.begin(), above.end(), [&](size_t i) {
        return rects[i].x == x && rects[i].width == end - x;
      });
      if (same_columns != above.end()) {
        rects[*same_columns].height += h;
        here.push_back(*same_columns);
      } else {
        rects.push_back({x, y, end - x, h});
        here.push_back(rects.size() - 1);
      }
      x = end;
    }
    // Only the row directly above can be extended, so an unchanged row of tiles between two runs
    // splits them into two rectangles.
    above = std::move(here);
  }
  return rects;
}

std::string state_message(const std::string& json) {
  std::string out = message(StreamMessage::state, json.size());
  out += json;
  return out;
}

std::string picture_message(const host::Image& picture, const std::vector<PictureRect>& rects, uint64_t frame,
                            uint64_t change) {
  // Five header numbers, then four numbers and the pixels per rectangle: a single 32 x 32 one
  // makes 20 + 16 + 4096 = 4132 bytes.
  size_t length = 5 * 4;
  for (const PictureRect& r : rects) length += 4 * 4 + size_t(r.width) * r.height * 4;
  std::string out = message(StreamMessage::picture, length);
  for (uint64_t v : {frame, change, uint64_t(picture.width), uint64_t(picture.height), uint64_t(rects.size())})
    put32(out, v);
  for (const PictureRect& r : rects) {
    for (int v : {r.x, r.y, r.width, r.height}) put32(out, uint64_t(v));
    const size_t start = out.size();
    out.resize(start + size_t(r.width) * r.height * 4);
    auto* to = reinterpret_cast<uint8_t*>(out.data() + start);
    for (int row = r.y; row < r.y + r.height; ++row) {
      const uint32_t* from = &picture.pixels[size_t(row) * picture.width + r.x];
      for (int i = 0; i < r.width; ++i, to += 4) {
        to[0] = host::red(from[i]);
        to[1] = host::green(from[i]);
        to[2] = host::blue(from[i]);
        to[3] = 255;
      }
    }
  }
  return out;
}

std::string frame_message(uint64_t frame, uint64_t change) {
  std::string out = message(StreamMessage::frame, 8);
  put32(out, frame);
  put32(out, change);
  return out;
}

std::string PageStream::next(const std::shared_ptr<const host::Image>& picture, const std::string& state, const std::string& state_key,
                             const std::string& reproduce, uint64_t frame, uint64_t change, Clock::time_point now) {
  std::string out;
  // The same pointer means the same picture, which skips the pixel comparison. For a first
  // picture, the empty image differs in size, so the whole picture is sent.
  if (picture && picture != sent_) {
    const std::vector<PictureRect> rects = changed_rects(sent_ ? *sent_ : host::Image(), *picture);
    if (!rects.empty()) out += picture_message(*picture, rects, frame, change);
    sent_ = picture;
  }
  const bool reproduce_changed = !reproduce.empty() && reproduce != reproduce_;
  // Noted even when the steps are unchanged, so that wants_reproduce waits a full interval again.
  if (!reproduce.empty()) reproduce_sent_ = now;
  if (state_key != state_key_ || reproduce_changed) {
    out += state_message(state);
    state_key_ = state_key;
    if (!reproduce.empty()) reproduce_ = reproduce;
  }
  if (out.empty()) return quiet(frame, change, now);
  last_write_ = now;
  return out;
}

std::string PageStream::quiet(uint64_t frame, uint64_t change, Clock::time_point now) {
  // Any message written by next also restarts this wait.
  if (now - last_write_ < quiet_interval) return "";
  last_write_ = now;
  return frame_message(frame, change);
}

}  // namespace gaugehost
