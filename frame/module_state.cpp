/*
 * Holds two simulator variables as plain integers, which stay at 0 until the first refresh.
 */
#include "frame/module_state.h"

#include "frame/convert.h"
#include "frame/services.h"

constinit int32_t power_state = 0;
constinit int32_t lights_state = 0;

constinit ModuleVar power_var = module_var(773);
constinit ModuleVar lights_var = module_var(619);

void refresh_power_and_lights() {
  panel::refresh_module_var(&power_var);
  // The fraction is dropped, so 0.9 counts as 0, not 1.
  power_state = truncate_to_int32(power_var.value.number);
  panel::refresh_module_var(&lights_var);
  lights_state = truncate_to_int32(lights_var.value.number);
}
