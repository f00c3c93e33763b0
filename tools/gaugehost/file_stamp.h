#pragma once
// What one stat of a file says about its content without reading it: a
// file rewritten, replaced (a build's relink, a copy over it) or removed
// has another stamp. The live bench compares stamps to follow a rebuilt
// module cheaply.
#include <cstdint>
#include <string>

namespace gaugehost {

struct FileStamp {
  bool exists = false;
  uint64_t device = 0, inode = 0, size = 0;
  // Nanoseconds: a change within the same second still shows. The status
  // change time moves on every write and rename, even one that puts back an
  // older modification time.
  int64_t modified = 0, status_changed = 0;

  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file a path names now (following links); a path that
// names nothing has the stamp of no file.
FileStamp file_stamp(const std::string& path);

}  // namespace gaugehost
