#pragma once
// A module file as read from disk: its bytes parsed as a 32-bit PE image,
// and its resources (bitmaps decoded on first use and kept, the version
// resource). Nothing here runs module code; the emulator maps the image.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/base/image.h"
#include "host/load/pe_image.h"

namespace host {

// A bitmap resource of the module, decoded.
struct BitmapResource {
  std::string name;  // "4096" for numeric ids, else the name
  uint16_t language = 0;
  int bits_per_pixel = 0;
  Image image;       // empty if the resource could not be decoded
  std::string error; // why it could not
};

class ModuleFile {
 public:
  // The largest file the host reads: no gauge module comes near it, and the
  // image it describes can be no larger anyway.
  static constexpr uint64_t max_file_size = pe::Image::max_image_size;
  // The most pixels the decoded bitmaps of one module may hold together,
  // short of the image size: an 8-bit bitmap needs a byte of the image per
  // pixel, so only resources that share their data could pass the image
  // size, and this keeps their pictures to 64 MB.
  static constexpr uint64_t max_decoded_pixels = 16u << 20;

  // Reads and parses the file; throws HostError naming the file and the
  // reason (cannot open, not a regular file, larger than max_file_size, not
  // a 32-bit Windows DLL: why).
  explicit ModuleFile(const std::string& path);
  // Parses a module held in memory; `name` stands for the file in errors.
  ModuleFile(const std::string& name, std::span<const uint8_t> bytes);

  const std::string& path() const { return path_; }
  const pe::Image& image() const { return image_; }

  // Every bitmap resource, decoded, in directory order.
  std::vector<BitmapResource> bitmaps() const;
  // The decoded bitmap of that name, or null if the module has none.
  const BitmapResource* bitmap(const std::string& name) const;
  // The width and height of the bitmap of that numeric id; 0, 0 if none.
  std::pair<int, int> bitmap_size(uint32_t id) const;
  // The version resource; nullopt if the module has none or it is malformed.
  std::optional<pe::VersionInfo> version() const;

 private:
  // Parses the image and finds its bitmap resources; throws HostError
  // naming the file if it is no 32-bit Windows DLL.
  void parse(const pe::FileBytes& bytes);
  // Decodes the index-th bitmap resource once, within the pixel budget.
  const BitmapResource& decoded(size_t index) const;

  std::string path_;
  pe::Image image_;
  std::vector<size_t> bitmap_resources_;  // indexes into image_.resources()
  mutable std::vector<std::optional<BitmapResource>> decoded_;  // by index in bitmap_resources_
  mutable uint64_t pixels_left_ = 0;
};

}  // namespace host
