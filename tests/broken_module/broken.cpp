// A deliberately broken version-610 module, for the host's tests: a face,
// one needle with a variable callback, and the frame's lifecycle routines,
// with exactly one fault chosen at build time by BROKEN_FAULT. The faults
// are written in assembly where the compiler would otherwise repair or
// reject them, so that each build breaks exactly one rule a real caller
// relies on.
#include "frame/lifecycle.h"
#include "frame/linkage.h"

#include <span>  // std::size, at a third of <iterator>'s compile time

#define FAULT_none 0
#define FAULT_null_write 1        // install writes to address 0
#define FAULT_endless_loop 2      // draw never returns
#define FAULT_undefined_slot 3    // install calls a service slot the host does not serve
#define FAULT_read_only_write 4   // the needle callback writes to a read-only record
#define FAULT_cdecl 5             // the needle callback leaves its argument on the stack
#define FAULT_clobbered_ebx 6     // the needle callback changes EBX
#define FAULT_x87_left_behind 7   // draw leaves a value on the x87 stack
#define FAULT_no_x87_result 8     // the needle callback returns no double
#define FAULT_two_x87_results 9   // the needle callback leaves two values
#define FAULT_control_word 10     // the needle callback changes the x87 control word
#define FAULT_record_write 11     // the needle callback moves its own element, a record only the host may read
#define FAULT_update_esi 12       // update changes ESI: a frame's first call breaks a rule
#define FAULT_generate_null_write 13  // generate writes to address 0: a frame's middle call faults
#define FAULT_string_overflow 14  // a string element's callback writes past its text buffer
#define FAULT(name) (BROKEN_FAULT == FAULT_##name)

extern "C" const uint32_t broken_read_only_word = 7;

// The needle's variable callback: 1.0 when healthy.
#if FAULT(cdecl)
__attribute__((naked)) static double GAUGE_CALL needle_value(ModuleVar*) { asm("fld1\n\tret"); }
#elif FAULT(clobbered_ebx)
__attribute__((naked)) static double GAUGE_CALL needle_value(ModuleVar*) { asm("movl $0x12345678, %ebx\n\tfld1\n\tret $4"); }
#elif FAULT(no_x87_result)
__attribute__((naked)) static double GAUGE_CALL needle_value(ModuleVar*) { asm("ret $4"); }
#elif FAULT(two_x87_results)
__attribute__((naked)) static double GAUGE_CALL needle_value(ModuleVar*) { asm("fld1\n\tfld1\n\tret $4"); }
#elif FAULT(control_word)
__attribute__((naked)) static double GAUGE_CALL needle_value(ModuleVar*) {
  asm("pushl $0x0C7F\n\tfldcw (%esp)\n\taddl $4, %esp\n\tfld1\n\tret $4");
}
#elif FAULT(read_only_write)
__attribute__((naked)) static double GAUGE_CALL needle_value(ModuleVar*) {
  asm("movl $1, _broken_read_only_word\n\tfld1\n\tret $4");
}
#elif FAULT(record_write)
extern NeedleElement610 broken_needle;
static double GAUGE_CALL needle_value(ModuleVar*) {
  broken_needle.header.x += 1;
  return 1.0;
}
#else
static double GAUGE_CALL needle_value(ModuleVar*) { return 1.0; }
#endif

extern GaugeHeader610 broken_header;
extern NeedleElement610 broken_needle;

#if FAULT(string_overflow)
// A string element after the needle, whose callback writes eight characters
// and the NUL into a buffer the host made for three and the NUL. Written a
// byte at a time through a volatile pointer, so that no copy routine of a
// runtime library is asked for.
constexpr uint32_t broken_string_chars = 3;
static double GAUGE_CALL string_text(ElementHeader* element) {
  volatile char* text = reinterpret_cast<StringElement*>(element)->text;
  const char overflow[] = "OVERFLOW";
  for (unsigned i = 0; i < sizeof overflow; ++i) text[i] = overflow[i];
  return 0.0;
}
extern StringElement broken_string;
ElementHeader* const broken_next_string[] = {&broken_string.header, nullptr};
constinit StringElement broken_string = [] {
  StringElement text{element_header(element_string, -1, {10, 10}, {0, 0}, &broken_header, nullptr, nullptr, 0x4000)};
  text.box_width = 40;
  text.box_height = 20;
  text.colour_1 = 0x00FFFFFF;
  text.max_chars = broken_string_chars;
  text.callback = string_text;
  return text;
}();
#define BROKEN_NEEDLE_NEXT broken_next_string
#else
#define BROKEN_NEEDLE_NEXT nullptr
#endif

constinit ModuleVar broken_var = module_var(292);
constinit NonlinearityPoint broken_table[] = {{38, 31, 0.0, 0.0}, {171, 31, 2.0, 0.0}};
constinit MouseRect broken_mouse_rects[] = {mouse_parent_rect(0), mouse_end_of_parent_rect(), mouse_end_rect()};
ElementHeader* const broken_next_needle[] = {&broken_needle.header, nullptr};

// The chain: face (root) -> needle.
constinit StaticImageElement610 broken_face{element_header(element_static_image, 4096, {0, 0}, {0, 0}, &broken_header, broken_next_needle, nullptr, 0x4001)};
constinit NeedleElement610 broken_needle{
    .header = element_header(element_needle, 8192, {103, 155}, {3, 5}, &broken_header, BROKEN_NEEDLE_NEXT, nullptr, 0x4003),
    .source = module_var(352),
    .variable_callback = needle_value,
    .word_a = 1,
    .word_b = 1,
    .table = broken_table,
    .point_count = std::size(broken_table),
};
ElementHeader* const broken_root[] = {&broken_face.header};

using Healthy = Lifecycle610<&broken_header, broken_mouse_rects, &broken_var>;

#if FAULT(null_write)
static void GAUGE_CALL install(uint32_t argument) {
  asm volatile("movl $1, 0");
  Healthy::install(argument);
}
#elif FAULT(undefined_slot)
static void GAUGE_CALL install(uint32_t argument) {
  panel::call<panel::ServiceOffset(0x5C)>(argument);
  Healthy::install(argument);
}
#else
static constexpr LifecycleRoutineWithArg install = Healthy::install;
#endif

#if FAULT(update_esi)
__attribute__((naked)) static void GAUGE_CALL update() { asm("movl $0x12345678, %esi\n\tret"); }
#else
static constexpr LifecycleRoutine update = Healthy::update;
#endif

#if FAULT(generate_null_write)
static void GAUGE_CALL generate(uint32_t argument) {
  asm volatile("movl $1, 0");
  Healthy::generate(argument);
}
#else
static constexpr LifecycleRoutineWithArg generate = Healthy::generate;
#endif

#if FAULT(endless_loop)
__attribute__((naked)) static void GAUGE_CALL draw() { asm("1:\n\tjmp 1b"); }
#elif FAULT(x87_left_behind)
__attribute__((naked)) static void GAUGE_CALL draw() { asm("fld1\n\tret"); }
#else
static constexpr LifecycleRoutine draw = Healthy::draw;
#endif

constinit GaugeHeader610 broken_header{
    .version = 610,
    .name = "broken",
    .element_list = broken_root,
    .routines = {Healthy::query, install, Healthy::initialize, update, generate, draw, Healthy::kill},
    .reserved = 0,
    .default_size = 40,
};

extern "C" {
constinit ModuleLinkage<1> Linkage = module_linkage(&broken_header);
}
