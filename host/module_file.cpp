#include "host/module_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/host_error.h"
#include "host/bitmap.h"

namespace host {
namespace {

// A module file open for reading. Only a regular file is read (not
// /dev/zero, a pipe or a folder, which have no end or block), and only up to
// max_file_size; it is opened without blocking so that a pipe with no writer
// cannot stall. Its bytes are read where the parse needs them.
class OpenFile : public pe::FileBytes {
 public:
  explicit OpenFile(const std::string& path) : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    if (fd_ < 0) throw HostError("cannot open " + path + ": " + std::strerror(errno));
    struct stat info;
    if (::fstat(fd_, &info) != 0) fail(std::strerror(errno));
    if (!S_ISREG(info.st_mode)) fail("not a regular file");
    if (uint64_t(info.st_size) > ModuleFile::max_file_size)
      fail(std::to_string(info.st_size) + " bytes, more than the " + std::to_string(ModuleFile::max_file_size) +
           " a module may have");
    size_ = uint64_t(info.st_size);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() override { ::close(fd_); }

  uint64_t size() const override { return size_; }
  // False if the bytes cannot be read, or the file shrank while it was read.
  bool copy(uint64_t offset, uint64_t count, uint8_t* out) const override {
    while (count > 0) {
      const ssize_t n = ::pread(fd_, out, count, off_t(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      out += n;
      offset += uint64_t(n);
      count -= uint64_t(n);
    }
    return true;
  }

 private:
  [[noreturn]] void fail(const std::string& why) {
    ::close(fd_);
    throw HostError("cannot read " + path_ + ": " + why);
  }
  std::string path_;
  int fd_;
  uint64_t size_ = 0;
};

}  // namespace

ModuleFile::ModuleFile(const std::string& path) : path_(path) { parse(OpenFile(path)); }

ModuleFile::ModuleFile(const std::string& name, std::span<const uint8_t> bytes) : path_(name) {
  parse(pe::HeldBytes(bytes));
}

void ModuleFile::parse(const pe::FileBytes& bytes) {
  std::string why;
  if (!image_.parse(bytes, why)) throw HostError(path_ + " is not a 32-bit Windows DLL: " + why);
  for (size_t i = 0; i < image_.resources().size(); ++i)
    if (image_.resources()[i].type == pe::rt_bitmap) bitmap_resources_.push_back(i);
  decoded_.resize(bitmap_resources_.size());
  // An image size of 0x100000 leaves 1048576 pixels for the bitmaps together; from 16777216 up,
  // the fixed limit applies.
  pixels_left_ = std::min<uint64_t>(image_.size_of_image(), max_decoded_pixels);
}

const BitmapResource& ModuleFile::decoded(size_t index) const {
  std::optional<BitmapResource>& slot = decoded_[index];
  if (!slot) {
    const pe::Resource& r = image_.resources()[bitmap_resources_[index]];
    const std::span<const uint8_t> data = image_.data(r);
    // The slot counts as filled from here on, so a resource that fails to decode keeps its error
    // and is not tried again.
    BitmapResource& b = slot.emplace();
    b.name = r.name;
    b.language = r.language;
    // Bytes 14 and 15 of a BITMAPINFOHEADER are the bit count, low byte first: 0x18 0x00 gives 24.
    // Shorter data leaves 0.
    if (data.size() >= 16) b.bits_per_pixel = data[14] | (data[15] << 8);
    b.image = raster::decode_dib(data.data(), data.size(), b.error, pixels_left_);
    // Relies on decode_dib keeping to the limit it was given; a larger picture would wrap this
    // unsigned count.
    pixels_left_ -= b.image.pixels.size();
  }
  return *slot;
}

std::vector<BitmapResource> ModuleFile::bitmaps() const {
  std::vector<BitmapResource> out;
  for (size_t i = 0; i < bitmap_resources_.size(); ++i) out.push_back(decoded(i));
  return out;
}

// Names are compared before decoding, so only the match costs pixels. The pointer stays good
// because decoded_ gets its final size in parse.
const BitmapResource* ModuleFile::bitmap(const std::string& name) const {
  for (size_t i = 0; i < bitmap_resources_.size(); ++i)
    if (image_.resources()[bitmap_resources_[i]].name == name) return &decoded(i);
  return nullptr;
}

std::optional<pe::VersionInfo> ModuleFile::version() const {
  // The first version resource that parses is the answer; a malformed one is passed over and its
  // error dropped.
  for (const pe::Resource* r : image_.resources_of_type(pe::rt_version)) {
    pe::VersionInfo info;
    std::string error;
    if (pe::parse_version_info(image_.data(*r), info, error)) return info;
  }
  return std::nullopt;
}

}  // namespace host
