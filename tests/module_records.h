#pragma once
// Reading a loaded module's records as raw bytes at their documented
// offsets (host/records.h), for tests. Nothing here uses the module's own
// record definitions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/panel_host.h"
#include "host/records.h"

namespace test {

inline std::string module_path(const std::string& name) {
  return std::string(GAUGE_MODULE_DIR) + "/" + name + ".gau";
}

// Loads a module once per test; a failed load fails the test with the reason.
class LoadedModule : public ::testing::Test {
 protected:
  explicit LoadedModule(std::string name) : name_(std::move(name)) {}
  void SetUp() override {
    ASSERT_NO_THROW(host.load(module_path(name_)));
  }
  host::PanelHost host;

 private:
  std::string name_;
};

// True if every byte in [from, to) of the record at address is zero.
inline bool zero_bytes(const host::PanelHost& host, uint32_t address, uint32_t from, uint32_t to) {
  for (uint8_t byte : host.read_bytes(address + from, to - from)) {
    if (byte != 0) return false;
  }
  return true;
}

// Writes eight bytes into guest memory, little-endian, e.g. the value of a
// module variable.
inline void write_u64(host::PanelHost& host, uint32_t address, uint64_t bytes) {
  host.write_u32(address, uint32_t(bytes));
  host.write_u32(address + sizeof(uint32_t), uint32_t(bytes >> 32));
}

// Writes a double into guest memory, e.g. the value of a module variable.
inline void write_f64(host::PanelHost& host, uint32_t address, double value) {
  uint64_t bytes;
  static_assert(sizeof bytes == sizeof value);
  __builtin_memcpy(&bytes, &value, sizeof value);
  write_u64(host, address, bytes);
}

}  // namespace test
