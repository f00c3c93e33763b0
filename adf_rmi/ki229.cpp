// The KI 229 radio magnetic indicator: a card turned by the heading, the ADF
// needle, and a bearing needle to the station whose radial the simulator
// reports. Its records, chain by chain index, and its callbacks.
#include "adf_rmi/adf.h"
#include "frame/chain.h"
#include "frame/convert.h"
#include "frame/lifecycle.h"
#include "frame/module_state.h"
#include "frame/nav_instrument.h"
#include "frame/services.h"

// Bearing needle angle in degrees, clockwise from the nose: above 0 up to
// 360 (dead ahead); 0.0 without power.
constinit double rmi_bearing = 0.0;

constinit ModuleVar ki229_heading_var = module_var(81);
constinit ModuleVar ki229_radial_var = module_var(25);

extern GaugeHeader700 ki229_header;
extern ChainLinks<9> ki229_links;  // the chain's length

namespace {

constexpr uint32_t luminous_set[] = {1, 2, 3, 4};
constexpr uint32_t day_set[] = {5, 6, 7, 8};

// The relative bearing of the station: the radial (from the station to the
// aircraft, 182 units to the degree) turned round to the station, less the
// heading. Widths and wrap-arounds as the instrument has always computed it.
// The radial's degrees are whole numbers up to 360, so unsigned integer steps
// give exactly what steps on doubles give; only the result becomes a double.
double relative_bearing(uint32_t radial_units, int32_t heading) {
  uint32_t radial_degrees = radial_units / 182u;
  if (radial_degrees > 360u) radial_degrees = 360u;
  uint32_t station = radial_degrees + 180u;
  if (station > 360u) station -= 360u;
  uint32_t sum = station + (360u - uint32_t(heading));
  if (sum > 360u) sum -= 360u;
  return double(sum);
}

}  // namespace

static void GAUGE_CALL ki229_gauge_callback(GaugeHeader700* header, uint32_t service_code, uint32_t /*extra*/) {
  if (service_code != 6) return;
  refresh_power_and_lights();
  adf_update_needle();
  panel::refresh_module_var(&ki229_heading_var);
  panel::refresh_module_var(&ki229_radial_var);
  // Unlike the ADF needle, the bearing needle works with any power value but
  // 0; without power the two values are not needed.
  if (power_state == 0) {
    rmi_bearing = 0.0;
  } else {
    const int32_t heading = truncate_to_int32(ki229_heading_var.value.number);
    const uint32_t radial_units = uint32_t(truncate_to_int32(ki229_radial_var.value.number));
    rmi_bearing = relative_bearing(radial_units, heading);
  }
  adf_select_set(header->element_list[0], luminous_set, day_set);
}

static double GAUGE_CALL ki229_bearing_angle(ElementHeader*) { return rmi_bearing; }

constinit NavFailures ki229_failures = nav_failures;
constinit MouseRect ki229_mouse_rects[] = {mouse_parent_rect(), mouse_end_of_parent_rect(), mouse_end_rect()};

constexpr ChainContext ki229{&ki229_header, ki229_links, ki229_failures.records};
constexpr uint32_t heading_var = 81;

// clang-format off
//                                 builder<index>(       bitmap position    pivot/centre flags      failures / variable / callback
constinit auto ki229_bezel       = ki229.static_image<0>(256, {0, 0},                 0x3);
constinit auto ki229_card_lum    = ki229.sprite<1>(      326, {23, 27},   {125, 129}, 0x4083,     with_failures, heading_var, 1.0);
constinit auto ki229_adf_lum     = ki229.needle<2>(      319, {125, 129}, {7, 76},    0x4083,     no_table, 0, adf_needle_angle);
constinit auto ki229_bearing_lum = ki229.needle<3>(      331, {128, 129}, {8, 76},    0x4083,     no_table, 0, ki229_bearing_angle);
constinit auto ki229_overlay_lum = ki229.icon<4>(        316, {23, 27},               0x4003,     no_failures);
constinit auto ki229_card_day    = ki229.sprite<5>(      326, {23, 27},   {125, 129}, 0x83,       with_failures, heading_var, 1.0);
constinit auto ki229_adf_day     = ki229.needle<6>(      319, {125, 129}, {7, 76},    0x83,       no_table, 0, adf_needle_angle);
constinit auto ki229_bearing_day = ki229.needle<7>(      323, {128, 129}, {8, 76},    0x83,       no_table, 0, ki229_bearing_angle);
constinit auto ki229_overlay_day = ki229.icon<8>(        316, {23, 27},               0x3,        no_failures);

// The whole chain in order, root first: element n stands at place n.
constinit ChainLinks<9> ki229_links = ki229.order(
    ki229_bezel, ki229_card_lum, ki229_adf_lum, ki229_bearing_lum, ki229_overlay_lum,  // 0 to 4
    ki229_card_day, ki229_adf_day, ki229_bearing_day, ki229_overlay_day);  // 5 to 8
// clang-format on

ElementHeader* const ki229_root[] = {&ki229_bezel.header};

constinit GaugeHeader700 ki229_header = {
    .version = 700,
    .name = "ki229",
    .element_list = ki229_root,
    .routines = Lifecycle700<&ki229_header>::routines,
    .default_size = 38,
    .mouse_rects = ki229_mouse_rects,
    .callback = ki229_gauge_callback,
};
