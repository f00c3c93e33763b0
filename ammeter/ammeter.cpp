// The alternator ammeter: a fixed 0-30-60 face, one needle that follows the
// alternator current (variable 352), and a copy of the face's lower band
// drawn over the needle's root. Version-610 records.
#include "frame/lifecycle.h"
#include "frame/linkage.h"

#include <span>  // std::size, at a third of <iterator>'s compile time

// The host turns the needle through the calibration table by this value.
static double GAUGE_CALL ammeter_needle_value(ModuleVar* current) { return current->value.number / 118.0; }

extern GaugeHeader610 ammeter_header;
extern NeedleElement610 ammeter_needle;
extern StaticImageElement610 ammeter_band;

// Stand-alone variables, prepared by the initialize routine and never read.
constinit ModuleVar ammeter_var_292 = module_var(292);
constinit ModuleVar ammeter_var_298 = module_var(298);

// Face pixel the needle points at for each callback value.
constinit NonlinearityPoint ammeter_needle_table[] = {
    // x,   y,  value, fourth
    {38, 31, 0.0, 0.0},
    {75, 31, 10.0, 0.0},
    {113, 31, 37.0, 7.0},
    {144, 31, 93.0, 0.0},
    {160, 31, 118.0, 0.0},
    {171, 31, 999.0, 0.0},
};

constinit FailureRecord ammeter_needle_failures[] = {
    {2, 0, 0},
    {1, 1, 0},
    {0, 0, 0},
};

// One whole-gauge help area; no click does anything.
constinit MouseRect ammeter_mouse_rects[] = {
    mouse_parent_rect(0xA030),
    mouse_end_of_parent_rect(),
    mouse_end_rect(),
};

ElementHeader* const ammeter_next_needle[] = {&ammeter_needle.header, nullptr};
ElementHeader* const ammeter_next_band[] = {&ammeter_band.header, nullptr};

// The chain: face (root) -> needle -> lower band.
//                                                   type               bitmap  position    pivot   gauge            next                 failures                 flags
constinit StaticImageElement610 ammeter_face{element_header(element_static_image, 4096, {0, 0}, {0, 0}, &ammeter_header, ammeter_next_needle, nullptr, 0x4001)};
constinit NeedleElement610 ammeter_needle{
    .header = element_header(element_needle, 8192, {103, 155}, {3, 5}, &ammeter_header, ammeter_next_band, ammeter_needle_failures, 0x4003),
    .source = module_var(352),
    .variable_callback = ammeter_needle_value,
    .word_a = 1,
    .word_b = 1,
    .table = ammeter_needle_table,
    .point_count = std::size(ammeter_needle_table),
};
constinit StaticImageElement610 ammeter_band{element_header(element_static_image, 12288, {0, 111}, {0, 0}, &ammeter_header, nullptr, nullptr, 0x4001)};

ElementHeader* const ammeter_root[] = {&ammeter_face.header};

using AmmeterLifecycle = Lifecycle610<&ammeter_header, ammeter_mouse_rects, &ammeter_var_292, &ammeter_var_298>;

constinit GaugeHeader610 ammeter_header{
    .version = 610,
    .name = "ampmeter",
    .element_list = ammeter_root,
    .routines = AmmeterLifecycle::routines,
    .reserved = 0,
    .default_size = 40,
};

extern "C" {
constinit ModuleLinkage<1> Linkage = module_linkage(&ammeter_header);
}
