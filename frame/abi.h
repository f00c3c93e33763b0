#pragma once
// Calling convention and basic types shared by everything that crosses the
// boundary between a gauge module and the panel host.
#include <stdint.h>

// Every function the host calls, and every service the module calls, uses the
// standard calling convention: the callee removes its arguments, and a double
// result comes back on the x87 stack.
#if defined(__i386__)
#define GAUGE_CALL __attribute__((stdcall))
#else
#define GAUGE_CALL  // native builds of the frame (unit tests) have one convention
#endif

// Record layouts are checked against their 32-bit form; a native build of the
// frame for unit tests has 8-byte pointers and skips those checks.
#if defined(__i386__)
#define GAUGE_LAYOUT_CHECK(expr) static_assert(expr, #expr)
#else
#define GAUGE_LAYOUT_CHECK(expr) static_assert(true)
#endif
