/*
 * Writes a file under a temporary name and renames it into place on commit. The constructor opens
 * the descriptor, the writing methods go through it and keep size_ as the file's length, and
 * commit or keep closes it. Once fd_ is -1 the destructor leaves the disk alone; until then it
 * closes and unlinks the partial file.
 */
#include "host/base/partial_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/base/host_error.h"

namespace host {

PartialFile::PartialFile(std::string path, Open open) : path_(std::move(path)), partial_(path_ + ".partial") {
  const int exclusive = open == Open::fresh ? O_EXCL : O_TRUNC;
  fd_ = ::open(partial_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | exclusive, 0666);
  if (fd_ >= 0) return;
  // A throw from the constructor runs no destructor, so the partial file found here stays.
  if (errno == EEXIST)
    throw HostError("cannot write " + path_ + ": " + partial_ +
                    " is there already (a recording cut short?): move it away first");
  fail(errno);
}

PartialFile::~PartialFile() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(partial_.c_str());
}

void PartialFile::fail(int error) const {
  throw HostError("cannot write " + path_ + ": " + std::strerror(error));
}

void PartialFile::write_at(uint64_t offset, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    // A write that stops short without a reason is the disk full: the next
    // one says so.
    if (n < 0) fail(errno);
    if (n == 0) fail(ENOSPC);
    // If 6 of 10 bytes at offset 4 are taken, the other 4 go to offset 10. size_ moves only when a
    // write passes the old end.
    offset += uint64_t(n);
    bytes.remove_prefix(size_t(n));
    if (offset > size_) size_ = offset;
  }
}

void PartialFile::append(std::string_view bytes) { write_at(size_, bytes); }

void PartialFile::resize(uint64_t size) {
  while (::ftruncate(fd_, off_t(size)) != 0)
    if (errno != EINTR) fail(errno);
  size_ = size;
}

void PartialFile::sync() {
  if (::fdatasync(fd_) != 0) fail(errno);
}

void PartialFile::commit(Failed failed) {
  try {
    sync();
  } catch (const HostError&) {
    // With Failed::remove the descriptor stays open, and the destructor removes the partial file.
    if (failed == Failed::keep) keep();
    throw;
  }
  // Given up before the close, so that the destructor can neither close this number a second time
  // nor unlink after the rename.
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 || std::rename(partial_.c_str(), path_.c_str()) != 0) {
    // Saved first, as unlink may overwrite errno.
    const int error = errno;
    if (failed == Failed::remove) ::unlink(partial_.c_str());
    throw HostError("cannot write " + path_ + ": " + std::strerror(error));
  }
  // The rename itself on the disk: the folder synced (where a folder can be).
  const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
}

void PartialFile::keep() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

void write_file(const std::string& path, std::string_view bytes) {
  PartialFile file(path);
  file.append(bytes);
  file.commit();
}

}  // namespace host
