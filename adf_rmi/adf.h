#pragma once
// What the ADF indicator and the radio magnetic indicator share: the ADF
// needle value, its element callback, and how both switch between their day
// and luminous sets.
#include "frame/element_flags.h"
#include "frame/module_state.h"
#include "frame/records.h"

#include <span>

// The simulator's ADF needle angle while powered (exactly 1), else 0.0.
// Written by both gauges' update passes from the same variable.
extern double adf_needle;
extern ModuleVar adf_needle_var;  // variable 39

double GAUGE_CALL adf_needle_angle(ElementHeader* element);

// Refreshes variable 39 and stores it, bit for bit, in adf_needle while
// power_state is exactly 1; otherwise parks the needle at 0.0.
void adf_update_needle();

// Lighting 0 shows the day set and hides the luminous one, lighting 1 the
// reverse; any other value changes nothing. Power plays no part. Each set is
// a list of chain indexes, hidden or shown in list order.
inline void adf_select_set(ElementHeader* root, std::span<const uint32_t> luminous, std::span<const uint32_t> day) {
  if (lights_state == 0) {
    switch_elements(root, luminous, day);
  } else if (lights_state == 1) {
    switch_elements(root, day, luminous);
  }
}
