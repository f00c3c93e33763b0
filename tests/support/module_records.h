#pragma once
// Reading a loaded module's records as raw bytes at their documented
// offsets (host/records/record_offsets.h), for tests. Nothing here uses the module's own
// record definitions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/module_host.h"
#include "host/records/record_offsets.h"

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
  host::ModuleHost host;

 private:
  std::string name_;
};

// True if every byte in [from, to) of the record at address is zero.
inline bool zero_bytes(const host::ModuleHost& host, uint32_t address, uint32_t from, uint32_t to) {
  for (uint8_t byte : host.read_bytes(address + from, to - from)) {
    if (byte != 0) return false;
  }
  return true;
}

// The exported ImportTable and Linkage, alike in both modules: one
// ImportTable entry, the service table's (identifier 0x0F, its pointer
// written by the host at load), then an end entry of zeros; Linkage with
// module identifier 0x13, a module init and a module deinit that run without
// calling any service, three reserved words of 0, and the headers of
// `gauges` in order, then 0.
inline void expect_import_table_and_linkage(host::ModuleHost& host, const std::vector<std::string>& gauges) {
  namespace rec = host::records;
  namespace it = rec::import_table;
  const uint32_t imports = host.export_address("ImportTable");
  ASSERT_NE(imports, 0u);
  EXPECT_EQ(host.read_u32(imports + it::id), 0x0Fu);
  EXPECT_NE(host.read_u32(imports + it::pointer), 0u) << "the host writes its table here";
  EXPECT_EQ(host.read_u32(imports + it::entry_size + it::id), 0u);
  EXPECT_EQ(host.read_u32(imports + it::entry_size + it::pointer), 0u);

  namespace lk = rec::linkage;
  const uint32_t linkage = host.export_address("Linkage");
  ASSERT_NE(linkage, 0u);
  EXPECT_EQ(host.read_u32(linkage + lk::module_id), 0x13u);
  EXPECT_TRUE(zero_bytes(host, linkage, lk::reserved, lk::gauges));
  EXPECT_EQ(host.gauge_names(), gauges);
  const uint32_t list = linkage + lk::gauges;
  for (size_t g = 0; g <= gauges.size(); ++g) {
    const uint32_t header = g < gauges.size() ? host.gauge_header(gauges[g]) : 0;
    EXPECT_EQ(host.read_u32(list + rec::pointer_size * uint32_t(g)), header) << "gauge list entry " << g;
  }

  // Module init and deinit do nothing and call nothing.
  const uint32_t init = host.read_u32(linkage + lk::module_init), deinit = host.read_u32(linkage + lk::module_deinit);
  EXPECT_NE(init, 0u);
  EXPECT_NE(deinit, 0u);
  host.clear_calls();
  EXPECT_NO_THROW(host.call(init, {}, "module init"));
  EXPECT_NO_THROW(host.call(deinit, {}, "module deinit"));
  EXPECT_TRUE(host.calls().empty());
}

// Gives the ModuleVar at `var` a value of eight bytes, little-endian, as
// the host's refresh would, through the host's one record writer.
inline void set_var_bytes(host::ModuleHost& host, uint32_t var, uint64_t bytes) {
  host.record_writer().var_value(host.records().var(var), bytes);
}

// Gives the ModuleVar at `var` a double value.
inline void set_var_number(host::ModuleHost& host, uint32_t var, double value) {
  uint64_t bytes;
  static_assert(sizeof bytes == sizeof value);
  __builtin_memcpy(&bytes, &value, sizeof value);
  set_var_bytes(host, var, bytes);
}

}  // namespace test
