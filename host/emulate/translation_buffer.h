#pragma once
// The buffer each emulator's engine translates guest code into. Unicorn
// 2.0.1 reserves 1 GiB of address space for it and offers no setting; a
// panel holds one engine per module, so the host sizes the buffer itself,
// and checks that the process has room for an engine before it makes one,
// since the engine ends the whole process when its buffer cannot be had.
#include <cstddef>

namespace host {

// The translation buffer of one engine: the modules' code translated, with
// every hook, fills a few hundred KiB; a full buffer is emptied and filled
// anew, costing time, never a wrong result.
constexpr size_t translation_buffer_size = 16u << 20;

// Address space an engine takes besides its translation buffer (its CPU
// state, tables and guest memory), with room to spare.
constexpr size_t engine_headroom = 64u << 20;

// Whether the process can map an engine now: its translation buffer and
// headroom are reserved and given back at once. False when the address
// space is exhausted or limited (ulimit -v).
bool room_for_engine();

}  // namespace host
