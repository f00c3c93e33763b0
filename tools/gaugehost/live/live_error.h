#pragma once
// A request the live bench refuses: an HTTP status and a one-line reason.
#include <stdexcept>
#include <string>

namespace gaugehost {

struct LiveError : std::runtime_error {
  LiveError(int status, const std::string& reason) : std::runtime_error(reason), status(status) {}
  int status;
};

}  // namespace gaugehost
