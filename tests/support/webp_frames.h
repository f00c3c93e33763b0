#pragma once
// The pictures of an animated WebP file, decoded with libwebp's own
// decoder: each frame blended over the ones before as a viewer shows it.
#include <webp/demux.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/base/image.h"

namespace test {

// Each picture, and the time it ends at in milliseconds; none if the file
// is not an animated WebP.
struct WebpFrames {
  std::vector<host::Image> pictures;
  std::vector<int> ends_ms;
};

inline WebpFrames decode_webp_frames(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  const WebPData data{bytes.data(), bytes.size()};
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (!decoder) return {};
  WebPAnimInfo info;
  WebPAnimDecoderGetInfo(decoder, &info);
  WebpFrames frames;
  uint8_t* rgba;
  int timestamp;
  while (WebPAnimDecoderHasMoreFrames(decoder) && WebPAnimDecoderGetNext(decoder, &rgba, &timestamp)) {
    host::Image picture(int(info.canvas_width), int(info.canvas_height));
    for (size_t i = 0; i < picture.pixels.size(); ++i)
      picture.pixels[i] = host::rgb(rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]);
    frames.pictures.push_back(std::move(picture));
    frames.ends_ms.push_back(timestamp);
  }
  WebPAnimDecoderDelete(decoder);
  return frames;
}

inline std::vector<host::Image> decode_webp(const std::filesystem::path& path) {
  return decode_webp_frames(path).pictures;
}

}  // namespace test
