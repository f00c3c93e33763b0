// The KI 227 ADF indicator: a compass card the pilot sets with the HDG knob
// and the ADF needle. Its records, chain by chain index, and its callbacks.
#include "adf_rmi/adf.h"
#include "frame/chain.h"
#include "frame/lifecycle.h"
#include "frame/module_state.h"
#include "frame/nav_instrument.h"

// One card setting for the module: every placement of the gauge shares it.
struct AdfState {
  int32_t card;        // heading under the lubber mark, 0..359
  int32_t readout_on;  // the readout prints the card setting
};
constinit AdfState adf_state = {};

extern GaugeHeader700 ki227_header;
extern ChainLinks<10> ki227_links;  // the chain's length

namespace {

// Cards, needles and overlays switch with the lighting; the readouts keep
// their load-time visibility.
constexpr uint32_t luminous_set[] = {2, 3, 4};
constexpr uint32_t day_set[] = {6, 7, 8};

}  // namespace

static void GAUGE_CALL ki227_gauge_callback(GaugeHeader700* header, uint32_t service_code, uint32_t /*extra*/) {
  if (service_code != 6) return;
  refresh_power_and_lights();
  adf_update_needle();
  adf_select_set(header->element_list[0], luminous_set, day_set);
}

static double GAUGE_CALL ki227_card_angle(ElementHeader*) { return adf_state.card; }

static double GAUGE_CALL ki227_readout_text(ElementHeader* element) {
  return format_readout(element, adf_state.readout_on, adf_state.card);
}

static uint32_t GAUGE_CALL ki227_hdg_increment(uint32_t, uint32_t) {
  adf_state.card = step_one_degree(adf_state.card, +1);
  return 0;
}

static uint32_t GAUGE_CALL ki227_hdg_decrement(uint32_t, uint32_t) {
  adf_state.card = step_one_degree(adf_state.card, -1);
  return 0;
}

static uint32_t GAUGE_CALL ki227_readout_toggle(uint32_t, uint32_t) {
  adf_state.readout_on = adf_state.readout_on == 0 ? 1 : 0;
  return 0;
}

constinit FourPointTable ki227_knob_table = nav_knob_table;
constinit FourPointTable ki227_card_lum_table = nav_card_table;
constinit FourPointTable ki227_card_day_table = nav_card_table;
constinit NavFailures ki227_failures = nav_failures;
constinit KnobMouseRects ki227_mouse_rects = nav_knob_mouse_rects(ki227_hdg_decrement, ki227_hdg_increment, ki227_readout_toggle);

constexpr ChainContext ki227{&ki227_header, ki227_links, ki227_failures.records};

// clang-format off
//                                 builder<index>(       bitmap position    pivot       flags       failures / table / variable / callback
constinit auto ki227_bezel       = ki227.static_image<0>(256, {0, 0},                 0x3);
constinit auto ki227_knob        = ki227.needle<1>(      307, {36, 222},  {25, 25},   0x83,       ki227_knob_table.points, unused_needle_source, ki227_card_angle);
constinit auto ki227_card_lum    = ki227.needle<2>(      268, {126, 128}, {102, 102}, 0x4083,     ki227_card_lum_table.points, unused_needle_source, ki227_card_angle);
constinit auto ki227_adf_lum     = ki227.needle<3>(      313, {125, 129}, {7, 76},    0x4083,     no_table, 0, adf_needle_angle);
constinit auto ki227_overlay_lum = ki227.icon<4>(        310, {23, 27},               0x40004003, no_failures);
constinit auto ki227_readout_lum = ki227.string<5>(      {60, 143}, 50, 30, 3,        0x4000C002, with_failures, ki227_readout_text);
constinit auto ki227_card_day    = ki227.needle<6>(      268, {126, 128}, {102, 102}, 0x83,       ki227_card_day_table.points, unused_needle_source, ki227_card_angle);
constinit auto ki227_adf_day     = ki227.needle<7>(      313, {125, 129}, {7, 76},    0x83,       no_table, 0, adf_needle_angle);
constinit auto ki227_overlay_day = ki227.icon<8>(        310, {23, 27},               0x40000003, no_failures);
constinit auto ki227_readout_day = ki227.string<9>(      {60, 143}, 50, 30, 3,        0x40008002, with_failures, ki227_readout_text);

// The whole chain in order, root first: element n stands at place n.
constinit ChainLinks<10> ki227_links = ki227.order(
    ki227_bezel, ki227_knob, ki227_card_lum, ki227_adf_lum, ki227_overlay_lum,  // 0 to 4
    ki227_readout_lum, ki227_card_day, ki227_adf_day, ki227_overlay_day, ki227_readout_day);  // 5 to 9
// clang-format on

ElementHeader* const ki227_root[] = {&ki227_bezel.header};

constinit GaugeHeader700 ki227_header = {
    .version = 700,
    .name = "ki227",
    .element_list = ki227_root,
    .routines = Lifecycle700<&ki227_header>::routines,
    .default_size = 38,
    .mouse_rects = ki227_mouse_rects.rects,
    .callback = ki227_gauge_callback,
};
