// The KI 204: NAV1 course deviation indicator with glideslope. Its records,
// chain by chain index, and its binding to the shared course deviation rules.
#include "cdi/cdi.h"
#include "frame/chain.h"
#include "frame/lifecycle.h"
#include "frame/nav_instrument.h"

// The elements refer to the header and the header to the root element, so one of them has to be
// declared before it is defined.
extern GaugeHeader700 ki204_header;
// Must match the count given to order() below, 26: two shared elements, then twelve for each
// lighting.
extern ChainLinks<26> ki204_links;  // the chain's length

// Separate from the KI 203's state, so turning one gauge's knob leaves the other's course, knob
// and readout switch alone.
constinit CdiState ki204_state = {};
constinit ModuleVar ki204_obs_var = module_var(45);
// The GS flag shows only when the whole part is exactly 1, whereas the NAV flag below shows for
// any whole part but 0. A value of 2.0 would therefore raise the NAV flag but not the GS flag.
constinit ModuleVar ki204_gs_warning_var = module_var(44);
constinit ModuleVar ki204_nav_warning_var = module_var(49);
constinit ModuleVar ki204_to_from_var = module_var(43);

// A non-null gs_warning requires a real gs_flag index in both sets, since the pass then shows or
// hides it without a further check. A day index is its luminous partner plus 12: GS flag 11 and
// 23, glideslope bar 13 and 25. With all ten entries in use, the list of elements to hide fills
// CdiIndexList exactly, so another member in CdiElementSet would need a larger array there.
constexpr CdiGauge ki204_cdi = {
    .state = &ki204_state,
    .obs = &ki204_obs_var,
    .nav_warning = &ki204_nav_warning_var,
    .gs_warning = &ki204_gs_warning_var,
    .to_from = &ki204_to_from_var,
    .course_event = 65716,
    //          card readout dot from  to index nav  gs  bar gs bar
    .luminous = {2, 3, 6, 7, 8, 9, 10, 11, 12, 13},
    .day = {14, 15, 18, 19, 20, 21, 22, 23, 24, 25},
};

using Ki204 = CdiEntryPoints<ki204_cdi>;
// Plain names for the template's functions, used by the element, mouse and header records below;
// all of them work on ki204_state.
constexpr GaugeCallback ki204_gauge_callback = Ki204::gauge_callback;
constexpr ElementCallback ki204_knob_angle = Ki204::knob_angle;
constexpr ElementCallback ki204_card_angle = Ki204::card_angle;
constexpr ElementCallback ki204_readout_text = Ki204::readout_text;
constexpr ElementCallback ki204_day_to_label = Ki204::day_to_label;
constexpr ElementCallback ki204_day_fr_label = Ki204::day_fr_label;
constexpr ElementCallback ki204_lum_to_label = Ki204::lum_to_label;
constexpr ElementCallback ki204_lum_fr_label = Ki204::lum_fr_label;
// A click steps the course, sends it with event 65716 and marks the turn as pending, so the next
// pass does not overwrite it with an older simulator value.
constexpr MouseFunction ki204_obs_increment = Ki204::obs_increment;
constexpr MouseFunction ki204_obs_decrement = Ki204::obs_decrement;
constexpr MouseFunction ki204_readout_toggle = Ki204::readout_toggle;

constinit FourPointTable ki204_knob_table = nav_knob_table;
// The luminous and day cards show the same course through equal tables, so changing only one table
// would make the card jump when the lighting changes.
constinit FourPointTable ki204_card_lum_table = nav_card_table;
constinit FourPointTable ki204_card_day_table = nav_card_table;
constinit NavFailures ki204_failures = nav_failures;
// The argument order is decrement, increment, readout toggle. The first two have the same type, so
// the compiler would not notice a swap.
constinit KnobMouseRects ki204_mouse_rects = nav_knob_mouse_rects(ki204_obs_decrement, ki204_obs_increment, ki204_readout_toggle);

// Holds the addresses the builders put into each element, which is why the elements can be written
// as single rows.
constexpr ChainContext ki204{&ki204_header, ki204_links, ki204_failures.records};

// clang-format off
//                                        builder<index>(       bitmap position    pivot       flags       failures / table / variables / callback
constinit auto ki204_bezel              = ki204.static_image<0>(256, {0, 0},                 0x3);
constinit auto ki204_knob               = ki204.needle<1>(      262, {36, 222},  {25, 25},   0x83,       ki204_knob_table.points, unused_needle_source, ki204_knob_angle);
// First element of the luminous set. Luminous and day cards use the same bitmap, position and
// callback; the pass decides which one is seen.
constinit auto ki204_card_lum           = ki204.needle<2>(      268, {126, 128}, {102, 102}, 0x40004083, ki204_card_lum_table.points, unused_needle_source, ki204_card_angle);
// Blank while the readout is switched off or unpowered, although the element itself stays in view.
constinit auto ki204_readout_lum        = ki204.string<3>(      {60, 143}, 50, 30, 3,        0xC002,     with_failures, ki204_readout_text);
constinit auto ki204_fr_label_lum       = ki204.string<4>(      {160, 172}, 25, 20, 2,       0xC002,     with_failures, ki204_lum_fr_label);
// Not listed in either set of ki204_cdi: the label disappears by printing blanks, not by being
// hidden.
constinit auto ki204_to_label_lum       = ki204.string<5>(      {160, 74}, 25, 20, 2,        0xC002,     with_failures, ki204_lum_to_label);
constinit auto ki204_dot_scale_lum      = ki204.icon<6>(        300, {54, 57},               0x40004003, no_failures);
// With a to_from value of 2 a luminous pass shows this triangle and hides 8; with 1 it does the
// reverse, and with any other value it hides both.
constinit auto ki204_from_lum           = ki204.icon<7>(        294, {158, 150},             0x40004003, with_failures);
constinit auto ki204_to_lum             = ki204.icon<8>(        297, {160, 90},              0x40004003, with_failures);
constinit auto ki204_course_index_lum   = ki204.icon<9>(        272, {119, 39},              0x40004003, no_failures);
constinit auto ki204_nav_flag_lum       = ki204.icon<10>(       259, {146, 60},              0x40004003, with_failures);
// Shown or hidden by the pass from variable 44, and hidden without power along with 7, 8 and 10
// and their day partners 19, 20, 22 and 23.
constinit auto ki204_gs_flag_lum        = ki204.icon<11>(       284, {60, 96},               0x40004003, with_failures);
constinit auto ki204_deviation_bar_lum  = ki204.slider<12>(     265, {125, 60},              0x40004083, with_failures, 40, 0.6, 0, 0.0);
// The mirror image of the deviation bar: the first variable pair is zero and the second, 41 with
// scale 0.6, moves the bar along the other axis.
constinit auto ki204_glideslope_bar_lum = ki204.slider<13>(     287, {54, 129},              0x40004083, with_failures, 0, 0.0, 41, 0.6);
// The day set starts here and repeats the luminous order, which keeps the constant distance of 12
// between partners. Inserting an element means renumbering the builders, both index lists and the
// order() call together.
constinit auto ki204_card_day           = ki204.needle<14>(     268, {126, 128}, {102, 102}, 0x83,       ki204_card_day_table.points, unused_needle_source, ki204_card_angle);
constinit auto ki204_readout_day        = ki204.string<15>(     {60, 143}, 50, 30, 3,        0x40008002, with_failures, ki204_readout_text);
constinit auto ki204_fr_label_day       = ki204.string<16>(     {160, 172}, 25, 20, 2,       0x40008002, with_failures, ki204_day_fr_label);
constinit auto ki204_to_label_day       = ki204.string<17>(     {160, 74}, 25, 20, 2,        0x40008002, with_failures, ki204_day_to_label);
// Uses bitmap 281 where the luminous scale uses 300; both differ from the KI 203's scales.
constinit auto ki204_dot_scale_day      = ki204.icon<18>(       281, {54, 57},               0x40000003, no_failures);
constinit auto ki204_from_day           = ki204.icon<19>(       294, {158, 150},             0x40000003, with_failures);
constinit auto ki204_to_day             = ki204.icon<20>(       297, {160, 90},              0x40000003, with_failures);
constinit auto ki204_course_index_day   = ki204.icon<21>(       272, {119, 39},              0x40000003, no_failures);
constinit auto ki204_nav_flag_day       = ki204.icon<22>(       259, {146, 60},              0x40000003, with_failures);
constinit auto ki204_gs_flag_day        = ki204.icon<23>(       284, {60, 96},               0x40000003, with_failures);
constinit auto ki204_deviation_bar_day  = ki204.slider<24>(     265, {125, 60},              0x40000083, with_failures, 40, 0.6, 0, 0.0);
// Last place in the chain. As in the luminous set, losing power does not hide the bar; only
// selecting the other set does.
constinit auto ki204_glideslope_bar_day = ki204.slider<25>(     287, {54, 129},              0x40000083, with_failures, 0, 0.0, 41, 0.6);

// The whole chain in order, root first: element n stands at place n.
constinit ChainLinks<26> ki204_links = ki204.order(
    ki204_bezel, ki204_knob, ki204_card_lum, ki204_readout_lum, ki204_fr_label_lum,  // 0 to 4
    ki204_to_label_lum, ki204_dot_scale_lum, ki204_from_lum, ki204_to_lum, ki204_course_index_lum,  // 5 to 9
    ki204_nav_flag_lum, ki204_gs_flag_lum, ki204_deviation_bar_lum, ki204_glideslope_bar_lum, ki204_card_day,  // 10 to 14
    ki204_readout_day, ki204_fr_label_day, ki204_to_label_day, ki204_dot_scale_day, ki204_from_day,  // 15 to 19
    ki204_to_day, ki204_course_index_day, ki204_nav_flag_day, ki204_gs_flag_day, ki204_deviation_bar_day,  // 20 to 24
    ki204_glideslope_bar_day);  // 25
// clang-format on

ElementHeader* const ki204_root[] = {&ki204_bezel.header};

// The callback acts on service code 6 alone and takes the chain's root from element_list[0], so
// the bezel must remain the first entry of ki204_root.
constinit GaugeHeader700 ki204_header = {
    .version = 700,
    .name = "ki204",
    .element_list = ki204_root,
    .routines = Lifecycle700<&ki204_header>::routines,
    .default_size = 38,
    .mouse_rects = ki204_mouse_rects.rects,
    .callback = ki204_gauge_callback,
};
