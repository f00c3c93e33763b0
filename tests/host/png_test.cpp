// The host's PNG encoder, read back by an independent decoder (stb_image):
// every pixel comes back as it was, at every compression level, for
// pictures whose rows favour each of the row filters; and the file writer
// reports where it cannot write.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <unistd.h>
#include <string>
#include <vector>

#include "host/draw/png.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

namespace {

using host::Image;

// Pictures that exercise the filters: flat areas, horizontal and vertical
// gradients, noise with black holes, and the odd sizes of one pixel or row.
std::vector<std::pair<std::string, Image>> pictures() {
  std::mt19937 rng(7);
  std::vector<std::pair<std::string, Image>> out;
  out.emplace_back("one pixel", Image(1, 1, 0xC0FFEE));
  Image row(17, 1);
  for (int x = 0; x < row.width; ++x) row.at(x, 0) = host::rgb(uint8_t(x * 15), 0, uint8_t(255 - x * 15));
  out.emplace_back("one row", row);
  Image column(1, 23);
  for (int y = 0; y < column.height; ++y) column.at(0, y) = host::rgb(uint8_t(y * 11), uint8_t(y * 3), 7);
  out.emplace_back("one column", column);
  Image gradients(64, 48);
  for (int y = 0; y < gradients.height; ++y)
    for (int x = 0; x < gradients.width; ++x)
      gradients.at(x, y) = host::rgb(uint8_t(x * 4), uint8_t(y * 5), uint8_t((x + y) * 2));
  out.emplace_back("gradients", gradients);
  Image noise(252, 254);
  for (uint32_t& p : noise.pixels) p = rng() % 4 == 0 ? 0 : rng() & 0xFFFFFFu;
  out.emplace_back("noise", noise);
  Image bands(100, 40);
  for (int y = 0; y < bands.height; ++y)
    for (int x = 0; x < bands.width; ++x) bands.at(x, y) = (x / 10 + y / 10) % 2 ? 0xFFFFFF : 0x202020;
  out.emplace_back("bands", bands);
  return out;
}

// Decodes PNG bytes into an image; an empty image if they do not decode as
// an 8-bit RGB picture.
Image decode(const std::vector<uint8_t>& png) {
  int width = 0, height = 0, channels = 0;
  stbi_uc* data = stbi_load_from_memory(png.data(), int(png.size()), &width, &height, &channels, 3);
  if (data == nullptr || channels != 3) {
    stbi_image_free(data);
    return {};
  }
  Image image(width, height);
  for (size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] = host::rgb(data[3 * i], data[3 * i + 1], data[3 * i + 2]);
  stbi_image_free(data);
  return image;
}

TEST(Png, EveryPixelComesBackAtEveryLevel) {
  for (const auto& [name, picture] : pictures()) {
    for (const int level : {Z_NO_COMPRESSION, Z_BEST_SPEED, Z_DEFAULT_COMPRESSION, Z_BEST_COMPRESSION}) {
      SCOPED_TRACE(name + ", level " + std::to_string(level));
      const Image back = decode(host::raster::encode_png(picture, level));
      ASSERT_EQ(back.width, picture.width);
      ASSERT_EQ(back.height, picture.height);
      EXPECT_EQ(back.pixels, picture.pixels);
    }
  }
}

TEST(Png, TheBestLevelIsTheSmallest) {
  const Image gradients = pictures()[3].second;
  EXPECT_LT(host::raster::encode_png(gradients, Z_BEST_COMPRESSION).size(),
            host::raster::encode_png(gradients, Z_NO_COMPRESSION).size());
}

TEST(Png, EmptyPictureGivesNoBytes) {
  EXPECT_TRUE(host::raster::encode_png(Image(), Z_BEST_SPEED).empty());
  EXPECT_TRUE(host::raster::encode_png(Image(0, 5), Z_BEST_SPEED).empty());
}

TEST(Png, WritesTheFileOrSaysWhyNot) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("png_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const Image picture = pictures()[4].second;
  std::string error;

  const std::string path = (dir / "picture.png").string();
  ASSERT_TRUE(host::raster::write_png(picture, path, error)) << error;
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(decode(bytes).pixels, picture.pixels);

  const std::string nowhere = (dir / "no such folder" / "picture.png").string();
  EXPECT_FALSE(host::raster::write_png(picture, nowhere, error));
  EXPECT_EQ(error, "cannot write " + nowhere + ": No such file or directory");
  EXPECT_FALSE(host::raster::write_png(Image(), path, error));
  EXPECT_EQ(error, "cannot write " + path + ": image is empty");
  std::filesystem::remove_all(dir);
}

}  // namespace
