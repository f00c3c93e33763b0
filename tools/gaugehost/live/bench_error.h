#pragma once
// A request a live bench refuses: an HTTP status and a one-line reason.
#include <stdexcept>
#include <string>

namespace gaugehost {

struct BenchError : std::runtime_error {
  BenchError(int status, const std::string& reason) : std::runtime_error(reason), status(status) {}
  int status;
};

}  // namespace gaugehost
