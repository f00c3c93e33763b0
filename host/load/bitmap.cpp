/*
 * Turns an uncompressed 8-bit or 24-bit DIB held in memory into an Image whose rows run from the
 * top. The decoder works front to back through header, palette and pixel rows, and checks each
 * part's size against the buffer before reading it. The order matters, as later checks rely on
 * earlier ones. A refusal leaves its reason in error and returns an empty image, while success
 * leaves error empty.
 */
#include "host/load/bitmap.h"

namespace host::raster {

namespace {

// Puts the value together byte by byte, so the data needs no alignment and the host's byte order
// does not matter: 28 00 00 00 reads as 40.
uint32_t read_u32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
int32_t read_i32(const uint8_t* p) { return int32_t(read_u32(p)); }
uint16_t read_u16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

const char* compression_name(uint32_t compression) {
  switch (compression) {
    case 1: return " (RLE8)";
    case 2: return " (RLE4)";
    case 3: return " (bit fields)";
    case 4: return " (JPEG)";
    case 5: return " (PNG)";
    default: return "";
  }
}

}  // namespace

Image decode_dib(const uint8_t* data, size_t size, std::string& error, uint64_t max_pixels) {
  error.clear();
  if (data == nullptr || size < 4) {
    error = "bitmap data truncated: no header";
    return {};
  }
  const uint32_t header_size = read_u32(data);
  if (header_size != 40 && header_size != 52 && header_size != 56 && header_size != 108 && header_size != 124) {
    error = "unsupported bitmap: header size " + std::to_string(header_size) + " (expected 40, 108 or 124)";
    return {};
  }
  // The smallest size accepted above is 40, so once this check passes, the fields read below,
  // which end at byte 36, lie inside the data.
  if (size < header_size) {
    error = "bitmap data truncated: header needs " + std::to_string(header_size) + " bytes, resource has " +
            std::to_string(size);
    return {};
  }
  const int32_t width = read_i32(data + 4);
  const int32_t height_field = read_i32(data + 8);
  const uint16_t bit_count = read_u16(data + 14);
  const uint32_t compression = read_u32(data + 16);
  const uint32_t colours_used = read_u32(data + 32);

  if (compression != 0) {
    error = "unsupported bitmap compression " + std::to_string(compression) + compression_name(compression) +
            ": only uncompressed bitmaps are supported";
    return {};
  }
  if (bit_count != 8 && bit_count != 24) {
    error = "unsupported bitmap: " + std::to_string(bit_count) + " bits per pixel";
    return {};
  }
  // Only the height may be negative, which marks rows stored from the top. INT32_MIN is refused
  // because its magnitude, 2147483648, does not fit the int the Image is made with.
  if (width <= 0 || height_field == 0 || height_field == INT32_MIN) {
    error = "invalid bitmap size " + std::to_string(width) + "x" + std::to_string(height_field);
    return {};
  }
  const bool top_down = height_field < 0;
  const int64_t height = top_down ? -int64_t(height_field) : int64_t(height_field);
  if (uint64_t(width) * uint64_t(height) > max_pixels) {
    error = "bitmap of " + std::to_string(width) + "x" + std::to_string(height) + " pixels is more than the " +
            std::to_string(max_pixels) + " pixels left of the module's budget for decoded bitmaps";
    return {};
  }

  // The palette follows the header. An 8-bit bitmap with biClrUsed 0 has the
  // full 256 entries; a 24-bit bitmap may still carry an (unused) palette.
  uint64_t palette_entries = colours_used;
  if (bit_count == 8) {
    if (palette_entries == 0) palette_entries = 256;
    // The cap keeps the loop that fills palette[256] inside the array.
    if (palette_entries > 256) {
      error = "invalid bitmap: " + std::to_string(colours_used) + " palette entries for 8 bits per pixel";
      return {};
    }
  }
  const uint64_t palette_offset = header_size;
  // With a 40-byte header and 256 entries of 4 bytes, the pixels start at 40 + 1024 = 1064.
  const uint64_t pixel_offset = palette_offset + palette_entries * 4;
  if (pixel_offset > size) {
    error = "bitmap data truncated: palette of " + std::to_string(palette_entries) + " entries does not fit";
    return {};
  }
  uint32_t palette[256] = {};
  if (bit_count == 8) {
    for (uint64_t i = 0; i < palette_entries; ++i) {
      const uint8_t* e = data + palette_offset + i * 4;
      // Entries lie as blue, green, red and a fourth byte that is ignored.
      palette[i] = rgb(e[2], e[1], e[0]);
    }
  }

  // Rows are padded to a multiple of 4 bytes. The last row's padding is not
  // required to be present.
  const uint64_t row_bytes = uint64_t(width) * (bit_count / 8);
  const uint64_t stride = (row_bytes + 3) & ~uint64_t(3);
  // A 24-bit bitmap 5 wide and 3 high has rows of 15 bytes and a stride of 16, and needs 2 * 16 +
  // 15 = 47 bytes.
  const uint64_t needed = stride * uint64_t(height - 1) + row_bytes;
  const uint64_t available = size - pixel_offset;
  if (needed > available) {
    error = "bitmap data truncated: " + std::to_string(width) + "x" + std::to_string(height) + " at " +
            std::to_string(bit_count) + " bits per pixel needs " + std::to_string(needed) + " bytes of pixels, " +
            std::to_string(available) + " present";
    return {};
  }

  // Made only once the pixel data is known to be there, so a short resource with a huge size in
  // its header costs no large allocation.
  Image image(static_cast<int>(width), static_cast<int>(height));
  const uint8_t* pixels = data + pixel_offset;
  for (int64_t y = 0; y < height; ++y) {
    // For a bottom-up bitmap of height 3, output row 0 comes from stored row 2.
    const int64_t stored_row = top_down ? y : height - 1 - y;
    const uint8_t* row = pixels + uint64_t(stored_row) * stride;
    uint32_t* out = image.pixels.data() + size_t(y) * size_t(width);
    if (bit_count == 8) {
      // Indices past the palette's end have no colour; they read as black.
      for (int32_t x = 0; x < width; ++x) out[x] = row[x] < palette_entries ? palette[row[x]] : 0;
    } else {
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t* p = row + size_t(x) * 3;
        out[x] = rgb(p[2], p[1], p[0]);
      }
    }
  }
  return image;
}

}  // namespace host::raster
