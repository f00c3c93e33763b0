#pragma once
// The one way the host and the tool write a file: to NAME.partial, which
// takes NAME (a rename) only once it is complete. A kill, a full disk or a
// failure half-way never leaves a cut NAME, and the file that stood at NAME
// stays until the new one replaces it whole. Every failure is a HostError
// "cannot write PATH: " and the system's reason (strerror).
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

class PartialFile {
 public:
  enum class Open {
    replace,  // a NAME.partial left before is overwritten (it can be made again)
    fresh,    // a NAME.partial left before is kept, and this one refused (a recording killed before)
  };
  // Opens NAME.partial, empty.
  explicit PartialFile(std::string path, Open open = Open::replace);
  // Not committed: NAME.partial is removed, unless kept.
  ~PartialFile();
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  // The bytes at the end of the file.
  void append(std::string_view bytes);
  // The bytes at `offset`, over what is there (the file grows if need be).
  void write_at(uint64_t offset, std::string_view bytes);
  // The file cut (or grown) to `size` bytes.
  void resize(uint64_t size);
  uint64_t size() const { return size_; }
  // What was written is on the disk (a power cut keeps it).
  void sync();
  // Synced, closed and renamed to NAME. If that fails, NAME.partial is
  // removed, or kept as it stands.
  enum class Failed { remove, keep };
  void commit(Failed failed = Failed::remove);
  // Closed, NAME.partial left as it stands (what a failed recording holds).
  void keep();

  const std::string& path() const { return path_; }
  const std::string& partial() const { return partial_; }

 private:
  [[noreturn]] void fail(int error) const;
  std::string path_, partial_;
  int fd_ = -1;
  uint64_t size_ = 0;
};

// The whole of `bytes` as the file at `path`, through PATH.partial.
void write_file(const std::string& path, std::string_view bytes);

}  // namespace host
