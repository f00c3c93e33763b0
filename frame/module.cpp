// The parts every module has around its gauges: the import table the host
// fills, the library entry point, and module init and deinit.
#include "frame/linkage.h"

constinit ImportEntry ImportTable[2] = {
    {import_panel_services, nullptr},
    {0, nullptr},
};

void GAUGE_CALL module_init() {}
void GAUGE_CALL module_deinit() {}

// The library entry point: loading and unloading need no work.
extern "C" int GAUGE_CALL gauge_library_entry(void* /*instance*/, uint32_t /*reason*/, void* /*reserved*/) {
  return 1;
}
