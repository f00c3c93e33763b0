#include "tools/gaugehost/live/file_stamp.h"

#include <sys/stat.h>

namespace gaugehost {

FileStamp file_stamp(const std::string& path) {
  struct stat s {};
  if (::stat(path.c_str(), &s) != 0) return {};
  const auto nanoseconds = [](const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
  return {true, uint64_t(s.st_dev), uint64_t(s.st_ino), uint64_t(s.st_size), nanoseconds(s.st_mtim),
          nanoseconds(s.st_ctim)};
}

FollowedFile::Check FollowedFile::check() {
  const FileStamp now = file_stamp(path);
  if (now == loaded) {
    changed.reset();
    return Check::same;
  }
  if (changed != now) {
    changed = now;  // perhaps still being written: loaded once it stays so until the next check
    return Check::settling;
  }
  return Check::changed;
}

}  // namespace gaugehost
