/*
 * Condenses one stat call into a FileStamp that callers compare for equality.
 */
#include "tools/gaugehost/file_stamp.h"

#include <sys/stat.h>

namespace gaugehost {

FileStamp file_stamp(const std::string& path) {
  struct stat s {};
  // Any failure of stat, not just a missing file, gives the empty stamp.
  if (::stat(path.c_str(), &s) != 0) return {};
  const auto nanoseconds = [](const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
  return {true, uint64_t(s.st_dev), uint64_t(s.st_ino), uint64_t(s.st_size), nanoseconds(s.st_mtim),
          nanoseconds(s.st_ctim)};
}

}  // namespace gaugehost
