#include "host/module_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/host_error.h"
#include "host/raster.h"

namespace host {
namespace {

// The file's bytes. Only a regular file is read (not /dev/zero, a pipe or a
// folder, which have no end or block), and only up to max_file_size; it is
// opened without blocking so that a pipe with no writer cannot stall.
std::vector<uint8_t> read_file(const std::string& path) {
  struct Descriptor {
    int fd;
    ~Descriptor() { if (fd >= 0) ::close(fd); }
  } const file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  const int fd = file.fd;
  if (fd < 0) throw HostError("cannot open " + path + ": " + std::strerror(errno));
  auto fail = [&](const std::string& why) { return HostError("cannot read " + path + ": " + why); };
  struct stat info;
  if (::fstat(fd, &info) != 0) throw fail(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) throw fail("not a regular file");
  if (uint64_t(info.st_size) > ModuleFile::max_file_size)
    throw fail(std::to_string(info.st_size) + " bytes, more than the " + std::to_string(ModuleFile::max_file_size) +
               " a module may have");
  std::vector<uint8_t> bytes(size_t(info.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw fail(std::strerror(errno));
    if (n == 0) break;  // the file shrank while it was read
    got += size_t(n);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace

ModuleFile::ModuleFile(const std::string& path) : ModuleFile(path, read_file(path)) {}

ModuleFile::ModuleFile(const std::string& name, std::span<const uint8_t> bytes) : path_(name) {
  std::string why;
  if (!image_.parse(bytes, why)) throw HostError(name + " is not a 32-bit Windows DLL: " + why);
  for (size_t i = 0; i < image_.resources().size(); ++i)
    if (image_.resources()[i].type == pe::rt_bitmap) bitmap_resources_.push_back(i);
  decoded_.resize(bitmap_resources_.size());
  pixels_left_ = std::min<uint64_t>(image_.size_of_image(), max_decoded_pixels);
}

const BitmapResource& ModuleFile::decoded(size_t index) const {
  std::optional<BitmapResource>& slot = decoded_[index];
  if (!slot) {
    const pe::Resource& r = image_.resources()[bitmap_resources_[index]];
    const std::span<const uint8_t> data = image_.data(r);
    BitmapResource& b = slot.emplace();
    b.name = r.name;
    b.language = r.language;
    if (data.size() >= 16) b.bits_per_pixel = data[14] | (data[15] << 8);
    b.image = raster::decode_dib(data.data(), data.size(), b.error, pixels_left_);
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
  for (size_t i = 0; i < bitmap_resources_.size(); ++i)
    if (image_.resources()[bitmap_resources_[i]].name == name) return &decoded(i);
  return nullptr;
}

std::optional<pe::VersionInfo> ModuleFile::version() const {
  for (const pe::Resource* r : image_.resources_of_type(pe::rt_version)) {
    pe::VersionInfo info;
    std::string error;
    if (pe::parse_version_info(image_.data(*r), info, error)) return info;
  }
  return std::nullopt;
}

}  // namespace host
