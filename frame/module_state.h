#pragma once
// Power and panel lighting, shared by every gauge of the navigation module.
// Each gauge callback refreshes both before anything else, so the gauges work
// alike whether one or all of them are on the panel.
#include "frame/records.h"

extern int32_t power_state;   // avionics power (variable 773), truncated: 1 = powered
extern int32_t lights_state;  // panel lighting (variable 619), truncated: 1 = luminous set

extern ModuleVar power_var;
extern ModuleVar lights_var;

// Refreshes variables 773 and 619, in that order, into power_state and
// lights_state.
void refresh_power_and_lights();
