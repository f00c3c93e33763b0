#pragma once
// A module file as read from disk: its bytes parsed as a 32-bit PE image,
// and its resources (bitmaps decoded on first use and kept, the version
// resource). Nothing here runs module code; the emulator maps the image.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/image.h"
#include "host/pe_image.h"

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
  // Reads and parses the file; throws HostError naming the file and the
  // reason (cannot open, not a 32-bit Windows DLL: why).
  explicit ModuleFile(const std::string& path);

  const std::string& path() const { return path_; }
  const pe::Image& image() const { return image_; }

  std::vector<BitmapResource> bitmaps() const;
  // The decoded bitmap of that name, or null if the module has none.
  const BitmapResource* bitmap(const std::string& name) const;
  // The version resource; nullopt if the module has none or it is malformed.
  std::optional<pe::VersionInfo> version() const;

 private:
  std::string path_;
  pe::Image image_;
  mutable std::map<std::string, std::optional<BitmapResource>> bitmap_cache_;
};

}  // namespace host
