#include "host/module_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/host_error.h"
#include "host/raster.h"

namespace host {
namespace {

std::vector<uint8_t> read_file(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) throw HostError("cannot open " + path + ": " + std::strerror(errno));
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  const bool failed = std::ferror(file);
  const int reason = errno;
  std::fclose(file);
  if (failed) throw HostError("cannot read " + path + ": " + std::strerror(reason));
  return bytes;
}

BitmapResource decode(const pe::Resource& r) {
  BitmapResource b;
  b.name = r.name;
  b.language = r.language;
  if (r.data.size() >= 16) b.bits_per_pixel = r.data[14] | (r.data[15] << 8);
  b.image = raster::decode_dib(r.data.data(), r.data.size(), b.error);
  return b;
}

}  // namespace

ModuleFile::ModuleFile(const std::string& path) : path_(path) {
  std::string why;
  if (!image_.parse(read_file(path), why)) throw HostError(path + " is not a 32-bit Windows DLL: " + why);
}

std::vector<BitmapResource> ModuleFile::bitmaps() const {
  std::vector<BitmapResource> out;
  for (const pe::Resource* r : image_.resources_of_type(pe::rt_bitmap)) out.push_back(decode(*r));
  return out;
}

const BitmapResource* ModuleFile::bitmap(const std::string& name) const {
  auto cached = bitmap_cache_.find(name);
  if (cached == bitmap_cache_.end()) {
    std::optional<BitmapResource> found;
    for (const pe::Resource* r : image_.resources_of_type(pe::rt_bitmap)) {
      if (r->name == name) {
        found = decode(*r);
        break;
      }
    }
    cached = bitmap_cache_.emplace(name, std::move(found)).first;
  }
  return cached->second ? &*cached->second : nullptr;
}

std::optional<pe::VersionInfo> ModuleFile::version() const {
  for (const pe::Resource* r : image_.resources_of_type(pe::rt_version)) {
    pe::VersionInfo info;
    std::string error;
    if (pe::parse_version_info(r->data, info, error)) return info;
  }
  return std::nullopt;
}

}  // namespace host
