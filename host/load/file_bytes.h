#pragma once
// Reading files a user names (a module, a panel's background picture, the
// font of string elements): one rule for which files are read and how much.
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// A file open for reading. Only a regular file is read (not /dev/zero, a
// pipe or a folder, which have no end or block), and only one of at most
// max_bytes; it is opened without blocking so that a pipe with no writer
// cannot stall. Throws HostError "cannot open NAME: ..." or "cannot read
// NAME: N bytes, more than the M <allowance>" and the like, NAME being the
// path after `name` ("the font"), or the path alone if `name` is empty.
class RegularFile {
 public:
  RegularFile(const std::string& path, uint64_t max_bytes, const std::string& allowance = "allowed",
              const std::string& name = "");
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  uint64_t size() const { return size_; }
  // Reads count bytes from offset on into out; fewer only where the file
  // ends (it shrank while it was read). -1 on a read error, errno set.
  int64_t read_at(uint64_t offset, uint64_t count, uint8_t* out) const;
  // The HostError "cannot read NAME: why".
  std::string cannot_read(const std::string& why) const { return "cannot read " + named_ + ": " + why; }

 private:
  std::string named_;
  int fd_ = -1;
  uint64_t size_ = 0;
};

// The whole of the file, as RegularFile reads it: for a parser that reads
// from memory.
std::vector<unsigned char> read_file_bytes(const std::string& path, uint64_t max_bytes, const std::string& name = "");

}  // namespace host
