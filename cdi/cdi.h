#pragma once
// The rules shared by the two course deviation indicators, and the binding
// that turns them into one gauge's entry points. Each gauge has its own
// CdiState, variables, key event and chain indexes; the rules are written
// once here.
#include "frame/records.h"

#include <initializer_list>
#include <span>

struct CdiState {
  int32_t knob_angle;         // the OBS knob as drawn, 0..359
  uint32_t course;            // selected course, 0..359 (or what the simulator sent)
  int32_t readout_on;         // the digital readout is switched on
  int32_t knob_turn_pending;  // a knob step since the last update pass
  int32_t lum_set_active;     // the last powered pass showed the luminous set
  int32_t day_set_active;     // the last powered pass showed the day set
};

// Chain indexes of one element set. A gauge without glideslope has
// no_element for the GS flag and the glideslope bar.
constexpr int32_t no_element = -1;
struct CdiElementSet {
  int32_t card, readout, dot_scale, from_triangle, to_triangle, course_index, nav_flag, gs_flag, deviation_bar,
      glideslope_bar;
};

// Everything that differs between the two indicators.
struct CdiGauge {
  CdiState* state;
  ModuleVar* obs;           // the simulator's OBS course
  ModuleVar* nav_warning;   // non-zero: NAV flag in view
  ModuleVar* gs_warning;    // 1: GS flag in view; null without glideslope
  ModuleVar* to_from;       // integer: 1 TO, 2 FROM
  uint32_t course_event;    // key event that sets the simulator's OBS
  CdiElementSet luminous;
  CdiElementSet day;
};

// Up to ten chain indexes that a pass hides or shows as one group, in order.
struct CdiIndexList {
  uint32_t count;
  uint32_t indexes[10];

  constexpr void add(int32_t index) {
    if (index != no_element) indexes[count++] = uint32_t(index);
  }
  constexpr operator std::span<const uint32_t>() const { return {indexes, count}; }
};

// What selecting one set hides and shows whatever the variables say: every
// element of the other set goes; this set's card, readout, dot scale, course
// index and bars come.
struct CdiSelection {
  CdiIndexList hidden;
  CdiIndexList shown;
};

constexpr CdiSelection cdi_selection(const CdiElementSet& shown, const CdiElementSet& hidden) {
  CdiSelection selection{};
  for (int32_t index : {hidden.card, hidden.readout, hidden.dot_scale, hidden.from_triangle, hidden.to_triangle,
                        hidden.course_index, hidden.nav_flag, hidden.gs_flag, hidden.deviation_bar,
                        hidden.glideslope_bar}) {
    selection.hidden.add(index);
  }
  for (int32_t index : {shown.card, shown.readout, shown.dot_scale, shown.course_index, shown.deviation_bar,
                        shown.glideslope_bar}) {
    selection.shown.add(index);
  }
  return selection;
}

// The groups of a gauge's passes, worked out from its sets when the module
// is built, so a pass only walks to each element.
struct CdiGroups {
  CdiSelection luminous;  // lighting 1
  CdiSelection day;       // any other lighting
  CdiIndexList unpowered; // warnings and triangles of both sets
};

constexpr CdiGroups cdi_groups(const CdiGauge& gauge) {
  CdiGroups groups{cdi_selection(gauge.luminous, gauge.day), cdi_selection(gauge.day, gauge.luminous), {}};
  for (const CdiElementSet* set : {&gauge.luminous, &gauge.day}) {
    for (int32_t index : {set->from_triangle, set->to_triangle, set->nav_flag, set->gs_flag}) {
      groups.unpowered.add(index);
    }
  }
  return groups;
}

// The update pass on service code 6: power and lighting, course sync, then
// which set, flags and triangles are in view.
void cdi_update_pass(const CdiGauge& gauge, const CdiGroups& groups, GaugeHeader700* header);
// Takes the simulator's OBS as the course, except on the first pass after
// knob steps, whose course has already been sent to the simulator.
void cdi_sync_course(CdiState& state, ModuleVar* obs);
// The course readout: the course in three characters while switched on and
// powered, else blank.
double cdi_format_readout(const CdiState& state, ElementHeader* element);
// A TO or FR label: the text while `flag` is 1, else blank.
double cdi_format_label(ElementHeader* element, const char* text, int32_t flag);
// One degree of knob and course in `direction` (+1 or -1), with wrap-around,
// and the new course sent to the simulator.
uint32_t cdi_step_course(CdiState& state, int32_t direction, uint32_t course_event);
uint32_t cdi_toggle_readout(CdiState& state);

// A gauge's thin entry points: each calls one shared rule with that gauge's
// state and parameters, since the host passes no context of our choosing.
template <const CdiGauge& Gauge>
struct CdiEntryPoints {
  static constexpr CdiGroups groups = cdi_groups(Gauge);
  static void GAUGE_CALL gauge_callback(GaugeHeader700* header, uint32_t service_code, uint32_t /*extra*/) {
    if (service_code == 6) cdi_update_pass(Gauge, groups, header);
  }
  static double GAUGE_CALL knob_angle(ElementHeader*) { return Gauge.state->knob_angle; }
  static double GAUGE_CALL card_angle(ElementHeader*) { return Gauge.state->course; }
  static double GAUGE_CALL readout_text(ElementHeader* element) { return cdi_format_readout(*Gauge.state, element); }
  // The day set's labels follow the luminous flag and the other way round:
  // with the label elements' fixed visibility this leaves the labels written
  // after a day pass and blank after a luminous one.
  static double GAUGE_CALL day_to_label(ElementHeader* e) { return cdi_format_label(e, "TO", Gauge.state->lum_set_active); }
  static double GAUGE_CALL day_fr_label(ElementHeader* e) { return cdi_format_label(e, "FR", Gauge.state->lum_set_active); }
  static double GAUGE_CALL lum_to_label(ElementHeader* e) { return cdi_format_label(e, "TO", Gauge.state->day_set_active); }
  static double GAUGE_CALL lum_fr_label(ElementHeader* e) { return cdi_format_label(e, "FR", Gauge.state->day_set_active); }
  static uint32_t GAUGE_CALL obs_increment(uint32_t, uint32_t) {
    return cdi_step_course(*Gauge.state, +1, Gauge.course_event);
  }
  static uint32_t GAUGE_CALL obs_decrement(uint32_t, uint32_t) {
    return cdi_step_course(*Gauge.state, -1, Gauge.course_event);
  }
  static uint32_t GAUGE_CALL readout_toggle(uint32_t, uint32_t) { return cdi_toggle_readout(*Gauge.state); }
};
