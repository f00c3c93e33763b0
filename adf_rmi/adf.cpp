#include "adf_rmi/adf.h"

#include "frame/module_state.h"
#include "frame/services.h"

constinit double adf_needle = 0.0;
constinit ModuleVar adf_needle_var = module_var(39);

double GAUGE_CALL adf_needle_angle(ElementHeader* /*element*/) { return adf_needle; }

void adf_update_needle() {
  panel::refresh_module_var(&adf_needle_var);
  if (power_state == 1) {
    // All eight bytes as they are: no conversion, so every value passes.
    __builtin_memcpy(&adf_needle, adf_needle_var.value.bytes, sizeof adf_needle);
  } else {
    adf_needle = 0.0;
  }
}
