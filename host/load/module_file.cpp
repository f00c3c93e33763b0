/*
 * Loads a module into a parsed image once, at construction, and serves its bitmaps and version
 * from that image afterwards. The parse notes which resources are bitmaps; bitmap lookups go
 * through decoded(), which fills a slot on first use and draws on one pixel budget shared by the
 * whole module.
 */
#include "host/load/module_file.h"

#include "host/load/bitmap.h"
#include "host/load/file_bytes.h"
#include "host/base/host_error.h"

namespace host {
namespace {

// A module file open for reading, as any file a user names (RegularFile),
// up to max_file_size. Its bytes are read where the parse needs them.
class OpenFile : public pe::FileBytes {
 public:
  explicit OpenFile(const std::string& path) : file_(path, ModuleFile::max_file_size, "a module may have") {}

  uint64_t size() const override { return file_.size(); }
  // False if the bytes cannot be read, or the file shrank while it was read.
  bool copy(uint64_t offset, uint64_t count, uint8_t* out) const override {
    return file_.read_at(offset, count, out) == int64_t(count);
  }

 private:
  RegularFile file_;
};

}  // namespace

// The temporary OpenFile lives until parse returns and then closes the file; the image keeps its
// own copy of the sections.
ModuleFile::ModuleFile(const std::string& path) : path_(path) { parse(OpenFile(path)); }

ModuleFile::ModuleFile(const std::string& name, std::span<const uint8_t> bytes) : path_(name) {
  parse(pe::HeldBytes(bytes));
}

void ModuleFile::parse(const pe::FileBytes& bytes) {
  std::string why;
  if (!image_.parse(bytes, why)) throw HostError(path_ + " is not a 32-bit Windows DLL: " + why);
  for (size_t i = 0; i < image_.resources().size(); ++i)
    if (image_.resources()[i].type == pe::rt_bitmap) bitmap_resources_.push_back(i);
  // Sized here and not again, so the references and pointers that decoded() and bitmap() hand out
  // stay valid while the ModuleFile lives.
  decoded_.resize(bitmap_resources_.size());
  pixels_left_ = std::min<uint64_t>(image_.size_of_image(), max_decoded_pixels);
}

const BitmapResource& ModuleFile::decoded(size_t index) const {
  std::optional<BitmapResource>& slot = decoded_[index];
  // A failed decode fills the slot too, so it is not tried again and its error is kept.
  if (!slot) {
    const pe::Resource& r = image_.resources()[bitmap_resources_[index]];
    const std::span<const uint8_t> data = image_.data(r);
    BitmapResource& b = slot.emplace();
    b.name = r.name;
    b.language = r.language;
    if (data.size() >= 16) b.bits_per_pixel = data[14] | (data[15] << 8);
    b.image = raster::decode_dib(data.data(), data.size(), b.error, pixels_left_);
    // decode_dib refuses more than pixels_left_, so this cannot wrap below zero. Whether a bitmap
    // fits depends on those decoded before it.
    pixels_left_ -= b.image.pixels.size();
  }
  return *slot;
}

std::vector<BitmapResource> ModuleFile::bitmaps() const {
  std::vector<BitmapResource> out;
  for (size_t i = 0; i < bitmap_resources_.size(); ++i) out.push_back(decoded(i));
  return out;
}

const BitmapResource* ModuleFile::bitmap(const std::string& name) const {
  // If several languages share the name, the first in directory order is taken.
  for (size_t i = 0; i < bitmap_resources_.size(); ++i)
    if (image_.resources()[bitmap_resources_[i]].name == name) return &decoded(i);
  return nullptr;
}

std::pair<int, int> ModuleFile::bitmap_size(uint32_t id) const {
  const BitmapResource* b = bitmap(std::to_string(id));
  return b ? std::pair{b->image.width, b->image.height} : std::pair{0, 0};
}

std::optional<pe::VersionInfo> ModuleFile::version() const {
  // A malformed version resource is passed over for the next one.
  for (const pe::Resource* r : image_.resources_of_type(pe::rt_version)) {
    pe::VersionInfo info;
    std::string error;
    if (pe::parse_version_info(image_.data(*r), info, error)) return info;
  }
  return std::nullopt;
}

}  // namespace host
