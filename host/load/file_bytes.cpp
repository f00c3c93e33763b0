/*
 * Opens a file once, checks it through the open descriptor and reads it through the same one, so
 * that what was checked is what is read even if the path comes to name another file. Reads carry
 * their own offset and keep no position between calls.
 */
#include "host/load/file_bytes.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/base/host_error.h"

namespace host {

RegularFile::RegularFile(const std::string& path, uint64_t max_bytes, const std::string& allowance,
                         const std::string& name)
    : named_(name.empty() ? path : name + " " + path), fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
  if (fd_ < 0) throw HostError("cannot open " + named_ + ": " + std::strerror(errno));
  // The destructor does not run when the constructor throws, so the descriptor is closed here. The
  // text from errno is built before the close can change it.
  const auto fail = [&](const std::string& why) {
    ::close(fd_);
    throw HostError(cannot_read(why));
  };
  struct stat info;
  if (::fstat(fd_, &info) != 0) fail(std::strerror(errno));
  if (S_ISDIR(info.st_mode)) fail("a directory, not a regular file");
  if (!S_ISREG(info.st_mode)) fail("not a regular file");
  if (uint64_t(info.st_size) > max_bytes)
    fail(std::to_string(info.st_size) + " bytes, more than the " + std::to_string(max_bytes) + " " + allowance);
  size_ = uint64_t(info.st_size);
}

RegularFile::~RegularFile() { ::close(fd_); }

int64_t RegularFile::read_at(uint64_t offset, uint64_t count, uint8_t* out) const {
  uint64_t done = 0;
  while (done < count) {
    // pread may return less than asked: 4096 of 10000 bytes makes the next call ask for 5904 at
    // offset + 4096.
    const ssize_t n = ::pread(fd_, out + done, count - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += uint64_t(n);
  }
  return int64_t(done);
}

std::vector<unsigned char> read_file_bytes(const std::string& path, uint64_t max_bytes, const std::string& name) {
  const RegularFile file(path, max_bytes, "allowed", name);
  std::vector<unsigned char> bytes(size_t(file.size()));
  const int64_t read = file.read_at(0, bytes.size(), bytes.data());
  if (read < 0) throw HostError(file.cannot_read(std::strerror(errno)));
  bytes.resize(size_t(read));  // what was left of a file that shrank meanwhile
  return bytes;
}

}  // namespace host
