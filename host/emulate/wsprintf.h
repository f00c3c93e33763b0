#pragma once
// wsprintfA, the one function a module imports from the system: the
// formatting on host values, and the call as the guest makes it.
#include <cstdint>
#include <functional>
#include <string>

namespace host {

class Emulator;

// The formatting itself, on host values: next() yields successive 32-bit
// arguments, string(address) reads a guest string. Conversions: %d %i %u %x
// %X %c %s and %%, with the flags '-', '0' and '#', a width, a precision,
// and the size prefixes 'l' and 'h'; a width or precision is capped at 1024.
// A null %s argument prints "(null)".
std::string format_wsprintf(const std::string& format, const std::function<uint32_t()>& next,
                            const std::function<std::string(uint32_t)>& string);

// wsprintfA as the modules call it: formats into the guest buffer (at most
// 1024 bytes including the NUL) from the guest format string and the
// arguments that follow it on the stack. Returns the number of characters
// written, not counting the NUL; a buffer it cannot write stops the call.
uint32_t guest_wsprintf(Emulator& emulator, uint32_t buffer, uint32_t format, uint32_t first_arg);

}  // namespace host
