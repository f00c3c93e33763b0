#pragma once
// A recording written to disk as it grows: FILE.partial
// (host/base/partial_file.h), valid steps at every flush, renamed to FILE
// once it ends. The steps that can no longer change are appended and let
// go of; only the tail that still can (a trailing `frames N` or held
// click, and the sets after it, step_record.h) is written again at each
// flush, over the last one's. So memory stays flat however long the
// recording, and a kill, a power cut or a full disk keeps everything up to
// the last flush.
#include <cstdint>
#include <string>
#include <vector>

#include "host/base/partial_file.h"
#include "host/steps/step_language.h"

namespace gaugehost {

class RecordingFile {
 public:
  // PATH.partial opened (one left before is kept, and this refused: it may
  // be a recording cut short). Throws HostError saying why.
  explicit RecordingFile(const std::string& path);
  // The head written first: the comments and the variables at the start.
  void start(const std::string& head);

  // The steps that no longer change written and taken out of `steps`, the
  // tail written after them as it stands, and the file synced. A failure
  // throws HostError and leaves the file as the last flush wrote it.
  void flush(std::vector<host::Step>& steps);
  // Every step written, then `trailer`; the file takes its name. A failure
  // keeps FILE.partial, as the last flush wrote it.
  void finish(std::vector<host::Step>& steps, const std::string& trailer = "");
  // FILE.partial left as the last flush wrote it.
  void keep() { file_.keep(); }

  // The steps in the file, and those let go of.
  size_t steps_written() const { return steps_written_; }
  const std::string& path() const { return file_.path(); }
  const std::string& partial() const { return file_.partial(); }

 private:
  void write(std::vector<host::Step>& steps, size_t settled, const std::string& trailer);

  host::PartialFile file_;
  uint64_t settled_ = 0;  // bytes that no longer change
  std::string tail_;      // what follows them, as the last flush wrote it
  size_t steps_written_ = 0;
};

}  // namespace gaugehost
