#pragma once
// What one stat of a file says about its content without reading it: a
// file rewritten, replaced (a build's relink, a copy over it) or removed
// has another stamp. The live benches compare stamps to follow a rebuilt
// module cheaply.
#include <cstdint>
#include <optional>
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

// A file a bench follows: its stamp as the last load found it, and a
// change seen by a check. A build may still be writing a changed file, so
// a change counts once the file has stayed the same between two checks.
struct FollowedFile {
  enum class Check { same, settling, changed };

  std::string path;
  FileStamp loaded;
  std::optional<FileStamp> changed;

  // Just before the file is read: a change made while it is read shows at
  // the next check.
  void loading() {
    loaded = file_stamp(path);
    changed.reset();
  }
  // One check (a stat): whether the file is as loaded, changed and perhaps
  // still being written, or changed and settled, to be loaded again.
  Check check();
};

}  // namespace gaugehost
