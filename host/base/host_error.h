#pragma once
// The one error type of the host library. Every operation that runs module
// code or reads a file users hand in throws it when it cannot complete, so a
// caller cannot carry on past a fault by forgetting to look.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace host {

class HostError : public std::runtime_error {
 public:
  // gauge: the gauge the failed call belonged to ("" if none); call: what
  // the host was calling ("gauge callback (service 6)", "install routine",
  // "readout callback of element 3", ...; "" if none); reason: why it failed.
  // trap: the service-table offset, when a module called a slot the host
  // does not serve.
  HostError(std::string gauge, std::string call, std::string reason, std::optional<uint32_t> trap = std::nullopt)
      : std::runtime_error(compose(gauge, call, reason)),
        gauge_(std::move(gauge)),
        call_(std::move(call)),
        reason_(std::move(reason)),
        trap_(trap) {}
  // An error with nothing but its reason (a file that cannot be read, ...).
  explicit HostError(std::string reason) : HostError("", "", std::move(reason)) {}

  // The same error said of a module file: "FILE: gauge ...: call: reason".
  // An error that already names a file is returned as it is.
  HostError in_file(const std::string& file) const {
    if (!file_.empty() || file.empty()) return *this;
    HostError named(file + ": " + what(), gauge_, call_, reason_, trap_);
    named.file_ = file;
    return named;
  }
  // The module file the error is about, once in_file has named it.
  const std::string& file() const { return file_; }

  const std::string& gauge() const { return gauge_; }
  const std::string& call() const { return call_; }
  const std::string& reason() const { return reason_; }
  std::optional<uint32_t> trap_offset() const { return trap_; }

 private:
  HostError(const std::string& text, std::string gauge, std::string call, std::string reason,
            std::optional<uint32_t> trap)
      : std::runtime_error(text), gauge_(std::move(gauge)), call_(std::move(call)), reason_(std::move(reason)),
        trap_(trap) {}
  static std::string compose(const std::string& gauge, const std::string& call, const std::string& reason) {
    std::string text;
    if (!gauge.empty()) text += "gauge \"" + gauge + "\": ";
    if (!call.empty()) text += call + ": ";
    return text + reason;
  }
  std::string file_, gauge_, call_, reason_;
  std::optional<uint32_t> trap_;
};

}  // namespace host
