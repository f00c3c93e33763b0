// The KI 203: NAV2 course deviation indicator, the KI 204 without the
// glideslope. Its records, chain by chain index, and its binding to the
// shared course deviation rules.
#include "cdi/cdi.h"
#include "frame/chain.h"
#include "frame/lifecycle.h"
#include "frame/nav_instrument.h"

// Declared ahead because the records form a ring: the elements take the header's address, and the
// header reaches the first element through ki203_root.
extern GaugeHeader700 ki203_header;
// The chain context needs the address of the links before the elements exist, while the links
// themselves are built from the elements. The length must equal the number of elements passed to
// order().
extern ChainLinks<22> ki203_links;  // the chain's length

// Starts all zero, so the first pass has no knob turn pending and takes the simulator's course at
// once. Both set flags are 0 until the first powered pass, which keeps the TO and FR labels blank
// until then.
constinit CdiState ki203_state = {};
constinit ModuleVar ki203_obs_var = module_var(54);
constinit ModuleVar ki203_nav_warning_var = module_var(58);
// Compared as an integer, unlike the two variables above, which are read as numbers and cut to
// whole values.
constinit ModuleVar ki203_to_from_var = module_var(52);

// The sets are filled by position, so each index must match both the column heading and the
// element's builder<index> below. A day index is its luminous partner plus 10: card 2 and 12,
// deviation bar 11 and 21. The bezel (0), the knob (1) and the labels (4, 5, 14, 15) are in
// neither list, so no pass hides or shows them. The null gs_warning and the no_element entries
// belong together.
constexpr CdiGauge ki203_cdi = {
    .state = &ki203_state,
    .obs = &ki203_obs_var,
    .nav_warning = &ki203_nav_warning_var,
    .gs_warning = nullptr,
    .to_from = &ki203_to_from_var,
    .course_event = 65717,
    //          card readout dot from  to index nav  gs          bar  gs bar
    .luminous = {2, 3, 6, 7, 8, 9, 10, no_element, 11, no_element},
    .day = {12, 13, 16, 17, 18, 19, 20, no_element, 21, no_element},
};

using Ki203 = CdiEntryPoints<ki203_cdi>;
// The host calls these without any gauge argument; the template parameter ki203_cdi is what ties
// each one to ki203_state.
constexpr GaugeCallback ki203_gauge_callback = Ki203::gauge_callback;
constexpr ElementCallback ki203_knob_angle = Ki203::knob_angle;
constexpr ElementCallback ki203_card_angle = Ki203::card_angle;
constexpr ElementCallback ki203_readout_text = Ki203::readout_text;
constexpr ElementCallback ki203_day_to_label = Ki203::day_to_label;
constexpr ElementCallback ki203_day_fr_label = Ki203::day_fr_label;
constexpr ElementCallback ki203_lum_to_label = Ki203::lum_to_label;
constexpr ElementCallback ki203_lum_fr_label = Ki203::lum_fr_label;
constexpr MouseFunction ki203_obs_increment = Ki203::obs_increment;
constexpr MouseFunction ki203_obs_decrement = Ki203::obs_decrement;
constexpr MouseFunction ki203_readout_toggle = Ki203::readout_toggle;

constinit FourPointTable ki203_knob_table = nav_knob_table;
// Each card needle has a calibration table of its own, although both start as copies of
// nav_card_table.
constinit FourPointTable ki203_card_lum_table = nav_card_table;
constinit FourPointTable ki203_card_day_table = nav_card_table;
constinit NavFailures ki203_failures = nav_failures;
// The decrement function comes first and the increment second; swapping them would reverse the
// knob.
constinit KnobMouseRects ki203_mouse_rects = nav_knob_mouse_rects(ki203_obs_decrement, ki203_obs_increment, ki203_readout_toggle);

// Every builder below draws on this context, so it has to follow the header, links and failures it
// points to.
constexpr ChainContext ki203{&ki203_header, ki203_links, ki203_failures.records};

// clang-format off
//                                       builder<index>(       bitmap position    pivot       flags       failures / table / variables / callback
constinit auto ki203_bezel             = ki203.static_image<0>(256, {0, 0},                 0x3);
// Turned by the knob angle and not by the course, so a course sent by the simulator moves the card
// but leaves the knob where it is.
constinit auto ki203_knob              = ki203.needle<1>(      262, {36, 222},  {25, 25},   0x83,       ki203_knob_table.points, unused_needle_source, ki203_knob_angle);
constinit auto ki203_card_lum          = ki203.needle<2>(      268, {126, 128}, {102, 102}, 0x40004083, ki203_card_lum_table.points, unused_needle_source, ki203_card_angle);
// Three characters are enough for any course from 0 to 359.
constinit auto ki203_readout_lum       = ki203.string<3>(      {60, 143}, 50, 30, 3,        0xC002,     with_failures, ki203_readout_text);
// Prints while day_set_active is 1, so the luminous label's text comes from the day flag; its day
// partner at 14 uses the opposite flag.
constinit auto ki203_fr_label_lum      = ki203.string<4>(      {160, 172}, 25, 20, 2,       0xC002,     with_failures, ki203_lum_fr_label);
constinit auto ki203_to_label_lum      = ki203.string<5>(      {160, 74}, 25, 20, 2,        0xC002,     with_failures, ki203_lum_to_label);
// The dot scale has a bitmap for each lighting, 303 here and 291 in the day set, at the same
// position; the other icons share one bitmap between the sets.
constinit auto ki203_dot_scale_lum     = ki203.icon<6>(        303, {54, 57},               0x40004003, no_failures);
constinit auto ki203_from_lum          = ki203.icon<7>(        294, {158, 150},             0x40004003, with_failures);
constinit auto ki203_to_lum            = ki203.icon<8>(        297, {160, 90},              0x40004003, with_failures);
constinit auto ki203_course_index_lum  = ki203.icon<9>(        272, {119, 39},              0x40004003, no_failures);
// Hidden when the power goes, together with 7, 8 and the day elements 17, 18 and 20. The card and
// deviation bar are not in that group and stay in view.
constinit auto ki203_nav_flag_lum      = ki203.icon<10>(       259, {146, 60},              0x40004003, with_failures);
// Only the first variable and scale, 50 and 0.6, are in use; the second pair is zero, as this bar
// moves along one axis.
constinit auto ki203_deviation_bar_lum = ki203.slider<11>(     265, {125, 60},              0x40004083, with_failures, 50, 0.6, 0, 0.0);
constinit auto ki203_card_day          = ki203.needle<12>(     268, {126, 128}, {102, 102}, 0x83,       ki203_card_day_table.points, unused_needle_source, ki203_card_angle);
constinit auto ki203_readout_day       = ki203.string<13>(     {60, 143}, 50, 30, 3,        0x40008002, with_failures, ki203_readout_text);
constinit auto ki203_fr_label_day      = ki203.string<14>(     {160, 172}, 25, 20, 2,       0x40008002, with_failures, ki203_day_fr_label);
constinit auto ki203_to_label_day      = ki203.string<15>(     {160, 74}, 25, 20, 2,        0x40008002, with_failures, ki203_day_to_label);
constinit auto ki203_dot_scale_day     = ki203.icon<16>(       291, {54, 57},               0x40000003, no_failures);
constinit auto ki203_from_day          = ki203.icon<17>(       294, {158, 150},             0x40000003, with_failures);
constinit auto ki203_to_day            = ki203.icon<18>(       297, {160, 90},              0x40000003, with_failures);
constinit auto ki203_course_index_day  = ki203.icon<19>(       272, {119, 39},              0x40000003, no_failures);
constinit auto ki203_nav_flag_day      = ki203.icon<20>(       259, {146, 60},              0x40000003, with_failures);
constinit auto ki203_deviation_bar_day = ki203.slider<21>(     265, {125, 60},              0x40000083, with_failures, 50, 0.6, 0, 0.0);

// The whole chain in order, root first: element n stands at place n.
constinit ChainLinks<22> ki203_links = ki203.order(
    ki203_bezel, ki203_knob, ki203_card_lum, ki203_readout_lum, ki203_fr_label_lum,  // 0 to 4
    ki203_to_label_lum, ki203_dot_scale_lum, ki203_from_lum, ki203_to_lum, ki203_course_index_lum,  // 5 to 9
    ki203_nav_flag_lum, ki203_deviation_bar_lum, ki203_card_day, ki203_readout_day, ki203_fr_label_day,  // 10 to 14
    ki203_to_label_day, ki203_dot_scale_day, ki203_from_day, ki203_to_day, ki203_course_index_day,  // 15 to 19
    ki203_nav_flag_day, ki203_deviation_bar_day);  // 20 to 21
// clang-format on

ElementHeader* const ki203_root[] = {&ki203_bezel.header};

// Only the root element is listed here; the update pass starts from it and reaches the others by
// their place in the chain.
constinit GaugeHeader700 ki203_header = {
    .version = 700,
    .name = "ki203",
    .element_list = ki203_root,
    .routines = Lifecycle700<&ki203_header>::routines,
    .default_size = 38,
    .mouse_rects = ki203_mouse_rects.rects,
    .callback = ki203_gauge_callback,
};
