#pragma once
// Byte offsets of the records a gauge module shares with its host, written
// once: the host reads records through these, and so do the tool's `records`
// command and the tests. They are deliberately not derived from the module's
// own structs (frame/records.h), so that a layout slip there still shows.
#include <cstdint>
#include <iterator>
#include <vector>

namespace host::records {

// Width of a pointer, and so of one entry of a pointer list (a next list,
// the gauge list).
constexpr uint32_t pointer_size = 4;

// Linkage, the module's exported list of gauges.
namespace linkage {
constexpr uint32_t module_id = 0;
constexpr uint32_t module_init = 4;
constexpr uint32_t module_deinit = 8;
constexpr uint32_t reserved = 12;  // three words, 0
constexpr uint32_t gauges = 24;  // GaugeHeader pointers, ended by 0
}  // namespace linkage

// ImportTable: 8-byte entries {identifier, pointer}, ended by identifier 0.
namespace import_table {
constexpr uint32_t entry_size = 8;
constexpr uint32_t id = 0;
constexpr uint32_t pointer = 4;
constexpr uint32_t panel_services_id = 0x0F;  // the entry that receives the service table
}  // namespace import_table

// GaugeHeader, both versions; the last two fields exist in version 700 only.
namespace gauge_header {
constexpr uint32_t version = 0;
constexpr uint32_t name = 4;
constexpr uint32_t element_list = 8;
constexpr uint32_t routines = 12;  // seven routine pointers, query ... kill
constexpr uint32_t reserved = 40;
constexpr uint32_t default_size = 44;
constexpr uint32_t host_bytes = 48;  // 32 bytes, up to the mouse list
constexpr uint32_t mouse_rects = 80;     // version 700
constexpr uint32_t gauge_callback = 84;  // version 700
constexpr uint32_t host_bytes_700 = 88;  // version 700: 32 bytes, to the end
constexpr uint32_t size_700 = 120;
constexpr uint32_t size_610 = 88;
// The one version rule: headers of version 700 and later carry the mouse
// list and the gauge callback, and their needles an element callback.
constexpr bool from_700(uint32_t version) { return version >= 700; }
}  // namespace gauge_header

// The seven lifecycle routines, in header order.
enum class Routine : int { query, install, initialize, update, generate, draw, kill };
constexpr uint32_t routine_offset(Routine r) { return gauge_header::routines + 4 * uint32_t(r); }

// ModuleVar, stand-alone or embedded in an element.
namespace module_var {
constexpr uint32_t id = 0;
constexpr uint32_t host_words = 4;  // two words, up to the value
constexpr uint32_t value = 12;
constexpr uint32_t previous = 20;
constexpr uint32_t size = 28;
}  // namespace module_var

// ElementHeader: the first 60 bytes of every element.
namespace element {
constexpr uint32_t type = 0;
constexpr uint32_t bitmap = 4;
constexpr uint32_t x = 8;
constexpr uint32_t y = 12;
constexpr uint32_t host_bytes = 16;  // 8 bytes, up to pivot x
constexpr uint32_t pivot_x = 24;
constexpr uint32_t pivot_y = 28;
constexpr uint32_t gauge_header = 32;
constexpr uint32_t host_pointer = 36;
constexpr uint32_t next_list = 40;
constexpr uint32_t failures = 44;
constexpr uint32_t image_flags = 48;
constexpr uint32_t reserved = 52;  // two words, up to the body
constexpr uint32_t size = 60;
}  // namespace element

// Element type codes.
namespace element_type {
constexpr uint32_t static_image = 0;
constexpr uint32_t needle = 1;
constexpr uint32_t string = 2;
constexpr uint32_t slider = 3;
constexpr uint32_t icon = 4;
constexpr uint32_t sprite = 6;
// A short name for a type code, as the tools print it.
constexpr const char* name(uint32_t type) {
  switch (type) {
    case static_image: return "static";
    case needle: return "needle";
    case string: return "string";
    case slider: return "slider";
    case icon: return "icon";
    case sprite: return "sprite";
    default: return "?";
  }
}
}  // namespace element_type

// Image flag bits the host acts on.
namespace image_flag {
constexpr uint32_t luminous = 0x4000;
constexpr uint32_t hidden = 0x40000000;
}  // namespace image_flag

// StaticImageElement body.
namespace static_image {
constexpr uint32_t size_record = 60;  // version 610: host record address, filled by install_elements
constexpr uint32_t size_700 = 96;
constexpr uint32_t size_610 = 80;
}  // namespace static_image

// The host's image record for an installed version-610 root, whose address
// install_elements leaves in static_image::size_record.
// Its layout is the host's own: a tag word, then the size record {width,
// height} that the ammeter hands to install_mouse_rects.
namespace host_image_record {
constexpr uint32_t tag = 0;
constexpr uint32_t tag_word = 0x5A495347;  // "GSIZ"
constexpr uint32_t size_record = 4;  // the size record handed to install_mouse_rects starts here
constexpr uint32_t width = 4;
constexpr uint32_t height = 8;
constexpr uint32_t size = 12;
}  // namespace host_image_record

// The host's click point record, whose address a mouse function gets: the
// face pixel clicked.
namespace click_point {
constexpr uint32_t x = 0;
constexpr uint32_t y = 4;
constexpr uint32_t size = 8;
}  // namespace click_point

// NeedleElement body.
namespace needle {
constexpr uint32_t source = 60;        // ModuleVar
constexpr uint32_t var_callback = 88;  // version 610
constexpr uint32_t host_bytes = 92;    // 12 bytes, up to word A
constexpr uint32_t word_a = 104;
constexpr uint32_t word_b = 108;
constexpr uint32_t table = 112;
constexpr uint32_t point_count = 116;
constexpr uint32_t host_after_count = 120;  // 104 bytes, up to the callback
constexpr uint32_t callback = 224;     // version 700
constexpr uint32_t host_after_callback = 228;  // version 700: 8 bytes, to the end
constexpr uint32_t size_700 = 236;
constexpr uint32_t size_610 = 224;
}  // namespace needle

// StringElement body (version 700).
namespace string {
constexpr uint32_t sources[3] = {60, 88, 116};  // ModuleVars
constexpr uint32_t text_buffer = 184;
constexpr uint32_t box_width = 192;
constexpr uint32_t box_height = 196;
constexpr uint32_t host_after_box = 200;  // 8 bytes, up to the colours
constexpr uint32_t colours[3] = {208, 212, 216};
constexpr uint32_t host_after_colours = 220;  // 28 bytes, up to the font
constexpr uint32_t font = 248;  // 32 bytes, NUL-padded
constexpr uint32_t font_weight = 280;
constexpr uint32_t charset = 284;
constexpr uint32_t format_flags = 288;
constexpr uint32_t max_chars = 292;
constexpr uint32_t host_after_max_chars = 296;  // 16 bytes, up to the callback
constexpr uint32_t callback = 312;
constexpr uint32_t size = 316;
}  // namespace string

// SliderElement body (version 700): one group per axis.
namespace slider {
constexpr uint32_t x_source = 60;
constexpr uint32_t x_callback = 88;
constexpr uint32_t x_scale = 92;
constexpr uint32_t y_source = 104;
constexpr uint32_t y_callback = 132;
constexpr uint32_t y_scale = 136;
constexpr uint32_t host_bytes = 144;  // 48 bytes, to the end
constexpr uint32_t size = 192;
}  // namespace slider

// IconElement body (version 700).
namespace icon {
constexpr uint32_t source = 60;
constexpr uint32_t callback = 88;
constexpr uint32_t image_count = 112;
constexpr uint32_t host_bytes = 116;  // 20 bytes, to the end
constexpr uint32_t size = 136;
}  // namespace icon

// SpriteElement body (version 700): x, y and rotation groups of
// {ModuleVar, variable callback, f64 scale}.
namespace sprite {
constexpr uint32_t sources[3] = {60, 100, 140};
constexpr uint32_t rotation_source = 140;
constexpr uint32_t rotation_callback = 168;
constexpr uint32_t rotation_scale = 172;
constexpr uint32_t image_scale_x = 180;
constexpr uint32_t image_scale_y = 184;
constexpr uint32_t host_bytes = 188;  // 164 bytes, to the end
constexpr uint32_t size = 352;
}  // namespace sprite

// NonlinearityPoint, one point of a needle's calibration table.
namespace calibration_point {
constexpr uint32_t x = 0;
constexpr uint32_t y = 4;
constexpr uint32_t value = 8;
constexpr uint32_t fourth = 16;
constexpr uint32_t size = 24;
}  // namespace calibration_point

// FailureRecord; key 0 ends a list.
namespace failure_record {
constexpr uint32_t key = 0;
constexpr uint32_t action = 4;
constexpr uint32_t reserved = 8;
constexpr uint32_t size = 12;
}  // namespace failure_record

// MouseRect, one record of a mouse rectangle list.
namespace mouse_rect {
constexpr uint32_t kind = 0;
constexpr uint32_t x = 4;
constexpr uint32_t y = 8;
constexpr uint32_t width = 12;
constexpr uint32_t height = 16;
constexpr uint32_t cursor = 20;
constexpr uint32_t help_id = 24;
constexpr uint32_t flags = 28;
constexpr uint32_t event_id = 32;
constexpr uint32_t function = 36;
constexpr uint32_t reserved = 40;
constexpr uint32_t size = 44;
// Kinds.
constexpr uint32_t end_of_list = 0;
constexpr uint32_t parent = 1;
constexpr uint32_t click_area = 2;
constexpr uint32_t end_of_parent = 3;
// Cursor codes of click areas: what a click there does.
constexpr int32_t cursor_increment = 1;
constexpr int32_t cursor_decrement = 2;
constexpr int32_t cursor_toggle = 5;
// What a click area does, named after its cursor; "" for any other cursor.
constexpr const char* cursor_name(int32_t cursor) {
  switch (cursor) {
    case cursor_increment: return "increment";
    case cursor_decrement: return "decrement";
    case cursor_toggle: return "toggle";
    default: return "";
  }
}
// Flag bit: the area repeats its call while the button is held.
constexpr uint32_t repeat = 0x00200000;
}  // namespace mouse_rect

}  // namespace host::records

namespace host {

// Byte offsets of the panel services the host serves.
namespace service {
constexpr uint32_t query_elements = 0x60;
constexpr uint32_t install_elements = 0x64;
constexpr uint32_t initialize_elements = 0x68;
constexpr uint32_t update_elements = 0x6C;
constexpr uint32_t generate_elements = 0x70;
constexpr uint32_t draw_elements = 0x74;
constexpr uint32_t kill_elements = 0x7C;
constexpr uint32_t install_mouse_rects = 0x80;
constexpr uint32_t register_mouse_rects = 0x84;
constexpr uint32_t unregister_mouse_rects = 0x88;
constexpr uint32_t send_key_event = 0x90;
constexpr uint32_t init_module_var = 0x98;
constexpr uint32_t refresh_module_var = 0xA0;
}  // namespace service

}  // namespace host
