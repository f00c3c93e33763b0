// The loader fuzzed: arbitrary bytes handed to the host as a module file,
// then, for each gauge the module lists, its records read (chain, click
// areas), the gauge started, one frame run and the gauge drawn. Every call
// into the module may run through only a small number of blocks of code,
// so that a mutated loop costs milliseconds. A HostError is the host doing its job; anything
// else escapes and ends the run as a crash, and sanitizer reports do too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/module_host.h"

namespace {

constexpr uint64_t blocks_per_call = 100'000;  // the modules' calls need under 5,000
constexpr size_t max_gauges = 8;  // a mutated Linkage can list 256

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::ModuleHost host;
  host.set_block_budget(blocks_per_call);
  try {
    host.load_bytes("input.gau", std::vector<uint8_t>(data, data + size));
  } catch (const host::HostError&) {
    return 0;
  }
  std::vector<std::string> gauges = host.gauge_names();
  if (gauges.size() > max_gauges) gauges.resize(max_gauges);
  for (const std::string& gauge : gauges) {
    try {
      (void)host.chain(gauge);
      (void)host.click_areas(gauge);
      host.start(gauge);
      host.frame(gauge);
      (void)host.render(gauge);
    } catch (const host::HostError&) {
    }
  }
  return 0;
}
