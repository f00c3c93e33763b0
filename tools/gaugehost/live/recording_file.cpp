#include "tools/gaugehost/live/recording_file.h"

#include "host/base/host_error.h"

namespace gaugehost {

using host::Step;

RecordingFile::RecordingFile(const std::string& path) : file_(path, host::PartialFile::Open::fresh) {}

void RecordingFile::start(const std::string& head) {
  file_.append(head);
  file_.sync();
  settled_ = head.size();
}

void RecordingFile::write(std::vector<Step>& steps, size_t settled, const std::string& trailer) {
  std::string lines;
  for (size_t k = 0; k < settled; ++k) lines += print_step(steps[k]) + "\n";
  const size_t lines_settled = lines.size();
  for (size_t k = settled; k < steps.size(); ++k) lines += print_step(steps[k]) + "\n";
  lines += trailer;
  try {
    file_.write_at(settled_, lines);
    file_.resize(settled_ + lines.size());
    file_.sync();
  } catch (const host::HostError&) {
    // The last flush's tail back over what this one wrote of its lines:
    // the same bytes of the file, so a full disk takes them again.
    try {
      file_.write_at(settled_, tail_);
      file_.resize(settled_ + tail_.size());
    } catch (const host::HostError&) {
      try {
        file_.resize(settled_);
      } catch (const host::HostError&) {
      }
    }
    throw;
  }
  settled_ += lines_settled;
  tail_ = lines.substr(lines_settled);
  steps_written_ += settled;
  steps.erase(steps.begin(), steps.begin() + std::ptrdiff_t(settled));
}

void RecordingFile::flush(std::vector<Step>& steps) {
  // The last step that is no set may still grow (frames counted, a click
  // held), and the sets after it be replaced: the steps before it are done.
  size_t settled = steps.size();
  while (settled > 0 && steps[settled - 1].kind == Step::Kind::set) --settled;
  write(steps, settled > 0 ? settled - 1 : 0, "");
}

void RecordingFile::finish(std::vector<Step>& steps, const std::string& trailer) {
  write(steps, steps.size(), trailer);
  file_.commit(host::PartialFile::Failed::keep);
}

}  // namespace gaugehost
