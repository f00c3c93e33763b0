// PNG chunk CRCs come from zlib whatever other library exports a crc32 and
// comes first: the emulator's library does, equal in value, but it crashes
// on no bytes where zlib's gives 0. This program stands such a crc32 in
// front of every library (a program's own symbols are found first); the
// encoder must not reach it.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "host/draw/png.h"

// Another library's crc32, as the dynamic linker finds it before zlib's.
extern "C" unsigned long crc32(unsigned long, const unsigned char* bytes, unsigned int) {
  return bytes ? 0x0BADC0DEu : 0xDEADu;
}

namespace {

TEST(PngCrc, ChunksEndWithZlibsCrc) {
  const uint8_t iend[] = {'I', 'E', 'N', 'D'};
  EXPECT_EQ(host::raster::chunk_crc(iend, 4), 0xAE426082u);
  EXPECT_EQ(host::raster::chunk_crc(nullptr, 4), 0u);
  const std::vector<uint8_t> png = host::raster::encode_png(host::Image(2, 2, 0x102030), 1);
  const std::vector<uint8_t> end = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  ASSERT_GE(png.size(), end.size());
  EXPECT_TRUE(std::equal(end.begin(), end.end(), png.end() - long(end.size())));
}

}  // namespace
