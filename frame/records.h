#pragma once
// The records a gauge module shares with the panel host, byte for byte.
// Every field the host or the module relies on has its offset checked below;
// fields marked "host" belong to the host and are 0 in the module.
#include <stddef.h>

#include "frame/abi.h"

#pragma pack(push, 4)

struct ElementHeader;
struct GaugeHeader700;
struct GaugeHeader610;

// One simulator variable as the module reads it. Only the identifier is set
// at build time; the host fills the value.
struct ModuleVar {
  uint32_t id;              // the host's variable number; 0 = none
  uint32_t host_word_1;
  uint32_t host_word_2;
  union {
    double number;          // most variables: a 64-bit float
    int32_t integer;        // variables read as integers: the first four bytes
    uint8_t bytes[8];
  } value;
  uint8_t previous[8];      // host
};
GAUGE_LAYOUT_CHECK(sizeof(ModuleVar) == 28);
GAUGE_LAYOUT_CHECK(offsetof(ModuleVar, value) == 12);
GAUGE_LAYOUT_CHECK(offsetof(ModuleVar, previous) == 20);

constexpr ModuleVar module_var(uint32_t id) { return ModuleVar{id, 0, 0, {}, {}}; }

// Functions named by the records. All are called by the host.
using LifecycleRoutine = void(GAUGE_CALL*)();
using LifecycleRoutineWithArg = void(GAUGE_CALL*)(uint32_t argument);
using GaugeCallback = void(GAUGE_CALL*)(GaugeHeader700* gauge, uint32_t service_code, uint32_t extra);
using ElementCallback = double(GAUGE_CALL*)(ElementHeader* element);
using VariableCallback = double(GAUGE_CALL*)(ModuleVar* variable);
using MouseFunction = uint32_t(GAUGE_CALL*)(uint32_t, uint32_t);
using ModuleRoutine = void(GAUGE_CALL*)();

// The seven lifecycle routines, in the order the header names them.
struct LifecycleRoutines {
  LifecycleRoutine query;
  LifecycleRoutineWithArg install;
  LifecycleRoutine initialize;
  LifecycleRoutine update;
  LifecycleRoutineWithArg generate;
  LifecycleRoutine draw;
  LifecycleRoutine kill;
};
GAUGE_LAYOUT_CHECK(sizeof(LifecycleRoutines) == 28);

// One point of a needle's calibration table: the face pixel the needle points
// at for a value.
struct NonlinearityPoint {
  int32_t x;
  int32_t y;
  double value;
  double fourth;
};
GAUGE_LAYOUT_CHECK(sizeof(NonlinearityPoint) == 24);
GAUGE_LAYOUT_CHECK(offsetof(NonlinearityPoint, value) == 8);
GAUGE_LAYOUT_CHECK(offsetof(NonlinearityPoint, fourth) == 16);

// One entry of a failure list; key 0 ends the list.
struct FailureRecord {
  uint32_t key;
  uint32_t action;
  uint32_t reserved;
};
GAUGE_LAYOUT_CHECK(sizeof(FailureRecord) == 12);

// One record of a mouse rectangle list.
enum MouseRectKind : uint32_t {
  mouse_end = 0,
  mouse_parent = 1,
  mouse_click_area = 2,
  mouse_end_of_parent = 3,
};
struct MouseRect {
  uint32_t kind;
  int32_t x, y, width, height;   // click areas only
  int32_t cursor;
  uint32_t help_id;
  uint32_t mouse_flags;
  uint32_t event_id;
  MouseFunction function;
  uint32_t reserved;
};
GAUGE_LAYOUT_CHECK(sizeof(MouseRect) == 44);
GAUGE_LAYOUT_CHECK(offsetof(MouseRect, cursor) == 20);
GAUGE_LAYOUT_CHECK(offsetof(MouseRect, help_id) == 24);
GAUGE_LAYOUT_CHECK(offsetof(MouseRect, mouse_flags) == 28);
GAUGE_LAYOUT_CHECK(offsetof(MouseRect, event_id) == 32);
GAUGE_LAYOUT_CHECK(offsetof(MouseRect, function) == 36);

constexpr int32_t cursor_none = -1;
constexpr int32_t cursor_increment = 1;
constexpr int32_t cursor_decrement = 2;
constexpr int32_t cursor_toggle = 5;
constexpr uint32_t mouse_toggle = 0x20000000;
constexpr uint32_t mouse_repeat = 0x00200000;  // the host repeats the call while the button is held

constexpr MouseRect mouse_parent_rect(uint32_t help_id = 0) {
  return MouseRect{mouse_parent, 0, 0, 0, 0, cursor_none, help_id, 0, 0, nullptr, 0};
}
constexpr MouseRect mouse_end_of_parent_rect() {
  return MouseRect{mouse_end_of_parent, 0, 0, 0, 0, cursor_none, 0, 0, 0, nullptr, 0};
}
constexpr MouseRect mouse_end_rect() { return MouseRect{mouse_end, 0, 0, 0, 0, cursor_none, 0, 0, 0, nullptr, 0}; }
constexpr MouseRect mouse_click_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t cursor, uint32_t flags,
                                     MouseFunction function) {
  return MouseRect{mouse_click_area, x, y, w, h, cursor, 0, flags, 0, function, 0};
}

// Gauge headers. The version field selects the layout of the header and of
// every element of the gauge.
struct GaugeHeader610 {
  uint32_t version;                 // 610
  const char* name;
  ElementHeader* const* element_list;  // one pointer to the root element
  LifecycleRoutines routines;
  uint32_t reserved;
  uint32_t default_size;
  uint8_t host[40];
};
GAUGE_LAYOUT_CHECK(sizeof(GaugeHeader610) == 88);
GAUGE_LAYOUT_CHECK(offsetof(GaugeHeader610, element_list) == 8);
GAUGE_LAYOUT_CHECK(offsetof(GaugeHeader610, routines) == 12);
GAUGE_LAYOUT_CHECK(offsetof(GaugeHeader610, reserved) == 40);
GAUGE_LAYOUT_CHECK(offsetof(GaugeHeader610, default_size) == 44);

struct GaugeHeader700 {
  uint32_t version;                 // 700
  const char* name;
  ElementHeader* const* element_list;
  LifecycleRoutines routines;
  uint32_t reserved;
  uint32_t default_size;
  uint8_t host[32];
  MouseRect* mouse_rects;
  GaugeCallback callback;
  uint8_t host_tail[32];
};
GAUGE_LAYOUT_CHECK(sizeof(GaugeHeader700) == 120);
GAUGE_LAYOUT_CHECK(offsetof(GaugeHeader700, element_list) == 8);
GAUGE_LAYOUT_CHECK(offsetof(GaugeHeader700, routines) == 12);
GAUGE_LAYOUT_CHECK(offsetof(GaugeHeader700, default_size) == 44);
GAUGE_LAYOUT_CHECK(offsetof(GaugeHeader700, mouse_rects) == 80);
GAUGE_LAYOUT_CHECK(offsetof(GaugeHeader700, callback) == 84);

// Element types and image flags.
enum ElementType : uint32_t {
  element_static_image = 0,
  element_needle = 1,
  element_string = 2,
  element_slider = 3,
  element_icon = 4,
  element_sprite = 6,
};

// Image flags are written as whole words in the gauge tables (for example
// 0x40004083); the module itself only sets and clears the hidden bit.
constexpr uint32_t image_hidden = 0x40000000;

// The first 60 bytes of every element, both versions.
struct ElementHeader {
  uint32_t type;
  int32_t bitmap;                   // resource id; -1 for strings
  int32_t x, y;                     // top-left, or a needle's pivot on the face
  uint8_t host_1[8];
  int32_t pivot_x, pivot_y;         // needle: pivot in its bitmap; sprite: turning point on the face
  const void* gauge;                // the gauge's header
  uint32_t host_2;
  ElementHeader* const* next;       // next list (one element, then 0), or 0 at the end
  FailureRecord* failures;
  uint32_t image_flags;
  uint32_t reserved[2];
};
GAUGE_LAYOUT_CHECK(sizeof(ElementHeader) == 60);
GAUGE_LAYOUT_CHECK(offsetof(ElementHeader, pivot_x) == 24);
GAUGE_LAYOUT_CHECK(offsetof(ElementHeader, gauge) == 32);
GAUGE_LAYOUT_CHECK(offsetof(ElementHeader, next) == 40);
GAUGE_LAYOUT_CHECK(offsetof(ElementHeader, failures) == 44);
GAUGE_LAYOUT_CHECK(offsetof(ElementHeader, image_flags) == 48);

struct ElementPlacement {
  int32_t x, y;
};

constexpr ElementHeader element_header(ElementType type, int32_t bitmap, ElementPlacement at, ElementPlacement pivot,
                                       const void* gauge, ElementHeader* const* next, FailureRecord* failures,
                                       uint32_t image_flags) {
  return ElementHeader{type, bitmap, at.x, at.y, {}, pivot.x, pivot.y, gauge, 0, next, failures, image_flags, {}};
}

// ----- version 700 elements -----

struct StaticImageElement700 {
  ElementHeader header;
  uint8_t host[36];
};
GAUGE_LAYOUT_CHECK(sizeof(StaticImageElement700) == 96);

struct NeedleElement700 {
  ElementHeader header;
  ModuleVar source;
  VariableCallback variable_callback;  // 0 in version 700
  uint8_t host_1[12];
  uint32_t word_a;
  uint32_t word_b;
  NonlinearityPoint* table;
  uint32_t point_count;
  uint8_t host_2[104];
  ElementCallback callback;
  uint8_t host_3[8];
};
GAUGE_LAYOUT_CHECK(sizeof(NeedleElement700) == 236);
GAUGE_LAYOUT_CHECK(offsetof(NeedleElement700, source) == 60);
GAUGE_LAYOUT_CHECK(offsetof(NeedleElement700, variable_callback) == 88);
GAUGE_LAYOUT_CHECK(offsetof(NeedleElement700, word_a) == 104);
GAUGE_LAYOUT_CHECK(offsetof(NeedleElement700, table) == 112);
GAUGE_LAYOUT_CHECK(offsetof(NeedleElement700, point_count) == 116);
GAUGE_LAYOUT_CHECK(offsetof(NeedleElement700, callback) == 224);

struct StringElement {
  ElementHeader header;
  ModuleVar source_1;               // the callback reads its value (element offset 72)
  ModuleVar source_2;
  ModuleVar source_3;
  uint8_t host_1[40];
  char* text;                       // host: the buffer the callback writes into
  uint8_t host_2[4];
  int32_t box_width;
  int32_t box_height;
  uint8_t host_3[8];
  uint32_t colour_1;                // Windows colour value, red in the low byte
  uint32_t colour_2;
  uint32_t colour_3;
  uint8_t host_4[28];
  char font[32];
  uint32_t font_weight;
  uint32_t charset;
  uint32_t format_flags;
  uint32_t max_chars;
  uint8_t host_5[16];
  ElementCallback callback;
};
GAUGE_LAYOUT_CHECK(sizeof(StringElement) == 316);
GAUGE_LAYOUT_CHECK(offsetof(StringElement, source_1) == 60);
GAUGE_LAYOUT_CHECK(offsetof(StringElement, source_2) == 88);
GAUGE_LAYOUT_CHECK(offsetof(StringElement, source_3) == 116);
GAUGE_LAYOUT_CHECK(offsetof(StringElement, text) == 184);
GAUGE_LAYOUT_CHECK(offsetof(StringElement, box_width) == 192);
GAUGE_LAYOUT_CHECK(offsetof(StringElement, box_height) == 196);
GAUGE_LAYOUT_CHECK(offsetof(StringElement, colour_1) == 208);
GAUGE_LAYOUT_CHECK(offsetof(StringElement, colour_3) == 216);
GAUGE_LAYOUT_CHECK(offsetof(StringElement, font) == 248);
GAUGE_LAYOUT_CHECK(offsetof(StringElement, font_weight) == 280);
GAUGE_LAYOUT_CHECK(offsetof(StringElement, charset) == 284);
GAUGE_LAYOUT_CHECK(offsetof(StringElement, format_flags) == 288);
GAUGE_LAYOUT_CHECK(offsetof(StringElement, max_chars) == 292);
GAUGE_LAYOUT_CHECK(offsetof(StringElement, callback) == 312);

struct SliderElement {
  ElementHeader header;
  ModuleVar x_source;
  VariableCallback x_callback;
  double x_scale;                   // at offset 92: 4 modulo 8, kept by the 4-byte packing
  uint8_t host_1[4];
  ModuleVar y_source;
  VariableCallback y_callback;
  double y_scale;
  uint8_t host_2[48];
};
GAUGE_LAYOUT_CHECK(sizeof(SliderElement) == 192);
GAUGE_LAYOUT_CHECK(offsetof(SliderElement, x_source) == 60);
GAUGE_LAYOUT_CHECK(offsetof(SliderElement, x_callback) == 88);
GAUGE_LAYOUT_CHECK(offsetof(SliderElement, x_scale) == 92);
GAUGE_LAYOUT_CHECK(offsetof(SliderElement, y_source) == 104);
GAUGE_LAYOUT_CHECK(offsetof(SliderElement, y_callback) == 132);
GAUGE_LAYOUT_CHECK(offsetof(SliderElement, y_scale) == 136);

struct IconElement {
  ElementHeader header;
  ModuleVar source;
  VariableCallback callback;
  uint8_t host_1[20];
  uint32_t image_count;
  uint8_t host_2[20];
};
GAUGE_LAYOUT_CHECK(sizeof(IconElement) == 136);
GAUGE_LAYOUT_CHECK(offsetof(IconElement, source) == 60);
GAUGE_LAYOUT_CHECK(offsetof(IconElement, callback) == 88);
GAUGE_LAYOUT_CHECK(offsetof(IconElement, image_count) == 112);

// A variable, its callback and its scale: one axis of a sprite.
struct SpriteAxis {
  ModuleVar source;
  VariableCallback callback;
  double scale;
};
GAUGE_LAYOUT_CHECK(sizeof(SpriteAxis) == 40);

struct SpriteElement {
  ElementHeader header;
  SpriteAxis x;
  SpriteAxis y;
  SpriteAxis rotation;
  float image_scale_x;
  float image_scale_y;
  uint8_t host[164];
};
GAUGE_LAYOUT_CHECK(sizeof(SpriteElement) == 352);
GAUGE_LAYOUT_CHECK(offsetof(SpriteElement, x) == 60);
GAUGE_LAYOUT_CHECK(offsetof(SpriteElement, y) == 100);
GAUGE_LAYOUT_CHECK(offsetof(SpriteElement, rotation) == 140);
GAUGE_LAYOUT_CHECK(offsetof(SpriteElement, rotation) + offsetof(SpriteAxis, scale) == 172);
GAUGE_LAYOUT_CHECK(offsetof(SpriteElement, image_scale_x) == 180);
GAUGE_LAYOUT_CHECK(offsetof(SpriteElement, image_scale_y) == 184);

// ----- version 610 elements -----

struct StaticImageElement610 {
  ElementHeader header;
  // The host stores here, during install, the address of its record for the
  // installed image; bytes from offset 4 of that record are its size record.
  uint32_t host_image_record;
  uint8_t host[16];
};
GAUGE_LAYOUT_CHECK(sizeof(StaticImageElement610) == 80);
GAUGE_LAYOUT_CHECK(offsetof(StaticImageElement610, host_image_record) == 60);

struct NeedleElement610 {
  ElementHeader header;
  ModuleVar source;
  VariableCallback variable_callback;
  uint8_t host_1[12];
  uint32_t word_a;
  uint32_t word_b;
  NonlinearityPoint* table;
  uint32_t point_count;
  uint8_t host_2[104];
};
GAUGE_LAYOUT_CHECK(sizeof(NeedleElement610) == 224);
GAUGE_LAYOUT_CHECK(offsetof(NeedleElement610, source) == 60);
GAUGE_LAYOUT_CHECK(offsetof(NeedleElement610, variable_callback) == 88);
GAUGE_LAYOUT_CHECK(offsetof(NeedleElement610, word_a) == 104);
GAUGE_LAYOUT_CHECK(offsetof(NeedleElement610, word_b) == 108);
GAUGE_LAYOUT_CHECK(offsetof(NeedleElement610, table) == 112);
GAUGE_LAYOUT_CHECK(offsetof(NeedleElement610, point_count) == 116);

#pragma pack(pop)
