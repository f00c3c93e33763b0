#include "host/file_bytes.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/host_error.h"

namespace host {

std::vector<unsigned char> read_file_bytes(const std::string& path, uint64_t max_bytes, const std::string& name) {
  const std::string named = name.empty() ? path : name + " " + path;
  // Opened without blocking, so that a pipe with no writer cannot stall.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw HostError("cannot open " + named + ": " + std::strerror(errno));
  const auto fail = [&](const std::string& why) {
    ::close(fd);
    throw HostError("cannot read " + named + ": " + why);
  };
  struct stat info;
  if (::fstat(fd, &info) != 0) fail(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) fail("not a regular file");
  if (uint64_t(info.st_size) > max_bytes)
    fail(std::to_string(info.st_size) + " bytes, more than the " + std::to_string(max_bytes) + " allowed");
  // Read in one go, as far as the size found; a file that shrank meanwhile
  // is what was left of it.
  std::vector<unsigned char> bytes(size_t(info.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(std::strerror(errno));
    if (n == 0) break;
    done += size_t(n);
  }
  ::close(fd);
  bytes.resize(done);
  return bytes;
}

}  // namespace host
