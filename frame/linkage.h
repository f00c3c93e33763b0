#pragma once
// What the host finds first in a module: the exported Linkage record with the
// module's gauge headers, and the library entry point.
#include "frame/services.h"

template <unsigned GaugeCount>
struct ModuleLinkage {
  uint32_t module_id;           // 0x13
  ModuleRoutine init;
  ModuleRoutine deinit;
  uint32_t reserved[3];
  const void* gauges[GaugeCount + 1];  // gauge headers, then 0
};
GAUGE_LAYOUT_CHECK(sizeof(ModuleLinkage<1>) == 32);
GAUGE_LAYOUT_CHECK(sizeof(ModuleLinkage<4>) == 44);
GAUGE_LAYOUT_CHECK(offsetof(ModuleLinkage<1>, gauges) == 24);

constexpr uint32_t gauge_module_id = 0x13;

// Module init and deinit: the host may call them; there is nothing to do.
void GAUGE_CALL module_init();
void GAUGE_CALL module_deinit();

template <typename... Headers>
constexpr ModuleLinkage<sizeof...(Headers)> module_linkage(Headers*... headers) {
  return {gauge_module_id, module_init, module_deinit, {0, 0, 0}, {headers..., nullptr}};
}
