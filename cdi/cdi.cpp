/*
 * Runs a course deviation gauge's update pass and knob clicks on the CdiState and variables handed
 * in, keeping no state of its own. A pass reads power and lighting, reconciles the course with the
 * simulator and, only while power_state is 1, picks an element set with its flags and triangles.
 * Clicks change the state between passes and leave knob_turn_pending for the next pass to clear;
 * the text callbacks print from what passes and clicks have left.
 */
#include "cdi/cdi.h"

#include "frame/convert.h"
#include "frame/element_flags.h"
#include "frame/module_state.h"
#include "frame/nav_instrument.h"
#include "frame/services.h"
#include "frame/text.h"

namespace {

const char label_format[] = "%2s";
const char blank[] = "";

void show_if(ElementHeader* root, int32_t index, bool visible) {
  if (visible) {
    show_element(root, uint32_t(index));
  } else {
    hide_element(root, uint32_t(index));
  }
}

int32_t refreshed_int32(ModuleVar* var) {
  panel::refresh_module_var(var);
  return truncate_to_int32(var->value.number);
}

// Hides the other set and shows `shown`'s permanent elements, then sets the
// flags and triangles of `shown` from their variables.
void select_set(const CdiGauge& gauge, ElementHeader* root, const CdiSelection& selection,
                const CdiElementSet& shown) {
  switch_elements(root, selection.hidden, selection.shown);
  // A null gs_warning goes with a gs_flag of no_element; without this test show_if would turn -1
  // into a huge unsigned index.
  if (gauge.gs_warning) show_if(root, shown.gs_flag, refreshed_int32(gauge.gs_warning) == 1);
  show_if(root, shown.nav_flag, refreshed_int32(gauge.nav_warning) != 0);

  // Read as an integer: 1 TO, 2 FROM, anything else neither.
  panel::refresh_module_var(gauge.to_from);
  const int32_t to_from = gauge.to_from->value.integer;
  show_if(root, shown.to_triangle, to_from == 1);
  show_if(root, shown.from_triangle, to_from == 2);
}

}  // namespace

void cdi_sync_course(CdiState& state, ModuleVar* obs) {
  const int32_t simulator_course = refreshed_int32(obs);
  // After a step from 90 to 91 with the simulator still reporting 90, this pass keeps 91 and the
  // next one follows the simulator again. One skipped pass covers however many steps came before
  // it.
  if (uint32_t(simulator_course) != state.course && state.knob_turn_pending == 0) state.course = simulator_course;
  state.knob_turn_pending = 0;
}

void cdi_update_pass(const CdiGauge& gauge, const CdiGroups& groups, GaugeHeader700* header) {
  refresh_power_and_lights();
  // Stands ahead of the power test, so the course follows the simulator even while the gauge is
  // dark.
  cdi_sync_course(*gauge.state, gauge.obs);
  ElementHeader* root = header->element_list[0];

  if (power_state != 1) {
    // Unpowered: warnings and triangles go; the rest stays as the last
    // powered pass left it.
    hide_elements(root, groups.unpowered);
    return;
  }
  const bool luminous = lights_state == 1;
  if (luminous) {
    select_set(gauge, root, groups.luminous, gauge.luminous);
  } else {
    select_set(gauge, root, groups.day, gauge.day);
  }
  gauge.state->lum_set_active = luminous ? 1 : 0;
  gauge.state->day_set_active = luminous ? 0 : 1;
}

double cdi_format_readout(const CdiState& state, ElementHeader* element) {
  return format_readout(element, state.readout_on, int32_t(state.course));
}

double cdi_format_label(ElementHeader* element, const char* label, int32_t flag) {
  const double result = string_source_is_zero(element);
  wsprintfA(reinterpret_cast<StringElement*>(element)->text, label_format, flag == 1 ? label : blank);
  return result;
}

uint32_t cdi_step_course(CdiState& state, int32_t direction, uint32_t course_event) {
  // The knob steps apart from the course: the simulator's value replaces only the course, so the
  // two angles may differ.
  state.knob_angle = step_one_degree(state.knob_angle, direction);
  state.course = step_one_degree(state.course, direction);
  panel::send_key_event(course_event, state.course);
  state.knob_turn_pending = 1;
  return 0;
}

uint32_t cdi_toggle_readout(CdiState& state) {
  state.readout_on = state.readout_on == 0 ? 1 : 0;
  return 0;
}
