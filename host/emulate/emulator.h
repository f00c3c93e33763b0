#pragma once
// A 32-bit x86 guest in the Unicorn CPU emulator, holding one module image:
// guest memory, a stack, a host heap for records the host hands to the
// module, host functions the module can call, and stdcall calls into the
// module that stop cleanly on faults, traps and runaway loops.
//
// Guest memory layout (the image goes to its preferred base unless that
// overlaps the host's regions, in which case it is relocated):
//   0x7C000000  host heap, 16 MiB, read/write (bump allocator, zeroed)
//   0x7E000000  stack, 1 MiB, read/write
//   0x7F000000  host function thunks, 64 KiB, execute
//   0x7F010000  call stubs, execute; 0x7F011000 call scratch words, read/write
// Page 0 and everything else is unmapped, so null pointers fault.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/emulate/plain_data_pages.h"
#include "host/load/pe_image.h"

struct uc_struct;
using uc_hook_handle = size_t;  // unicorn's uc_hook

namespace host {

class Emulator;

// A function of the host that guest code calls through a thunk. It reads its
// arguments with Emulator::arg and may set EAX with Emulator::set_eax.
using HostFunction = std::function<void(Emulator&)>;

// Supplies the guest address for an import (dll as the module names it,
// function name), or 0 if the host does not provide it.
using ImportResolver = std::function<uint32_t(const std::string& dll, const std::string& function)>;

struct GuestCall {
  uint32_t eax = 0;
  double st0 = 0;         // ST(0) after the call, popped into a double; 0 if the x87 stack was empty
  bool has_st0 = false;   // the callee left a value on the x87 stack
  bool ok = false;
  std::string error;      // why the call failed: fault, trap, budget, broken calling convention
};

// What a called function hands back: nothing or a 32-bit value in EAX, or
// a double on the x87 stack.
enum class Returns { integer, floating };

// One call of a sequence: the function, its stack arguments, its result.
struct CallSpec {
  uint32_t function = 0;
  std::vector<uint32_t> args;
  Returns returns = Returns::integer;
};

// Gives call k of a sequence once the calls before it have returned, or
// nothing when the sequence is over.
using NextCall = std::function<std::optional<CallSpec>(size_t k)>;

// One call made while counting: the function called and the instructions
// the module's own code ran from its start to its return.
struct CountedCall {
  uint32_t function = 0;
  uint64_t instructions = 0;
};

class Emulator {
 public:
  static constexpr uint32_t heap_base = 0x7C000000;
  static constexpr uint32_t heap_size = 16u << 20;
  static constexpr uint32_t stack_base = 0x7E000000;
  static constexpr uint32_t stack_size = 1u << 20;
  static constexpr uint32_t thunk_base = 0x7F000000;
  static constexpr uint32_t thunk_size = 0x10000;
  static constexpr uint32_t thunk_stride = 8;
  static constexpr uint32_t stub_base = 0x7F010000;
  static constexpr uint32_t scratch_base = 0x7F011000;
  // Blocks of straight-line code one call may run through before it is
  // abandoned (a gauge pass runs a few hundred).
  static constexpr uint64_t default_budget = 1'000'000;

  Emulator();
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // Throws HostError, naming what failed, if the engine cannot be created,
  // a host region mapped, or one of its hooks added.

  // Maps the image (at its preferred base, or relocated when that range is
  // taken or base is non-zero), with page protections from the section
  // characteristics, and fills its import slots through resolve. On failure
  // returns false and sets error to one phrase ("imports USER32.dll!Foo, which
  // the host does not provide").
  bool load(const pe::Image& image, const ImportResolver& resolve, std::string& error, uint32_t base = 0);
  uint32_t image_base() const { return image_base_; }
  uint32_t image_size() const { return image_size_; }

  // ----- guest memory -----
  bool read(uint32_t address, void* data, size_t size) const;
  bool write(uint32_t address, const void* data, size_t size);
  // Small readers: 0 where the memory is not mapped.
  uint8_t u8(uint32_t address) const;
  uint32_t u32(uint32_t address) const {
    // Most reads are of the module's records, in its image: read in place.
    if (address >= image_base_ && uint64_t(address - image_base_) + 4 <= image_size_) {
      uint32_t v;
      std::memcpy(&v, image_pages_.data() + (address - image_base_), 4);
      return v;
    }
    uint32_t v = 0;
    return read(address, &v, 4) ? v : 0;
  }
  int32_t s32(uint32_t address) const { return int32_t(u32(address)); }
  float f32(uint32_t address) const;
  double f64(uint32_t address) const;
  uint64_t u64(uint32_t address) const;
  bool write_u32(uint32_t address, uint32_t value) { return write(address, &value, 4); }
  bool write_u64(uint32_t address, uint64_t value) { return write(address, &value, 8); }
  // A NUL-terminated string of at most max bytes (stops early at unmapped memory).
  std::string cstring(uint32_t address, size_t max) const;
  // Zeroed bytes from the host heap; 0 once the heap is exhausted.
  uint32_t allocate(uint32_t size, uint32_t align = 16);

  // ----- host functions -----
  // Makes a guest-callable thunk for fn; it returns with `ret pop_bytes`
  // (the stdcall argument bytes; 0 for cdecl). Returns the thunk's address,
  // or 0 if the thunk area is full.
  uint32_t add_function(uint16_t pop_bytes, HostFunction fn);
  // Inside a host function: the index-th 32-bit stack argument (0 = first).
  uint32_t arg(int index) const;
  // Inside a host function: the guest address of the index-th argument.
  uint32_t arg_address(int index) const;
  void set_eax(uint32_t value);
  // Inside a host function: abandons the current call; the call reports
  // ok = false with this reason.
  void stop(const std::string& reason);

  // ----- calls into the guest -----
  // Calls function with the standard calling convention: args pushed right to
  // left, the callee removes them. The x87 unit starts each call reset with
  // the Windows control word (53-bit precision, exceptions masked), and EBX,
  // ESI, EDI and EBP hold distinct values. The call fails unless the callee
  // removed exactly its arguments, handed those four registers back
  // unchanged, left exactly one x87 value for a double result and none
  // otherwise, and left the control word as it was.
  GuestCall call(uint32_t function, const std::vector<uint32_t>& args, Returns returns = Returns::integer);
  // Makes the calls next gives, one after another, each exactly as call()
  // makes it, in a single start of the emulator (a start costs several
  // microseconds). Stops at the first call that fails: the results are
  // those of the calls made, the last one failed unless all succeeded.
  std::vector<GuestCall> call_in_turn(const NextCall& next);
  // How many blocks of straight-line code (not instructions) each call may
  // run through before it is abandoned as a runaway.
  void set_block_budget(uint64_t blocks) { budget_ = blocks; }

  // ----- counting -----
  // While on, counts the instructions executed inside the module image
  // (host thunks and call stubs excluded). Off, it costs nothing: the hook
  // exists only while counting. Throws HostError if the engine refuses it.
  void count_instructions(bool on);
  uint64_t instructions_counted() const { return counted_; }
  // The calls made while counting since the last reset, in order, each
  // with its own count (a sequence's calls each apart).
  const std::vector<CountedCall>& counted_calls() const { return counted_calls_; }
  void reset_count() {
    counted_ = 0;
    counted_calls_.clear();
  }

  // ----- watching reads -----
  // From now on, notes each guest read that touches [address, address +
  // size) (the host's own reads are not seen). Every read of a page a watch
  // covers then takes the engine's slow path: for searches, not for runs.
  // Throws HostError if the engine refuses it.
  void watch_reads(uint32_t address, uint32_t size);
  // The addresses of the watches whose range the guest has read since the
  // last time they were taken.
  std::set<uint32_t> take_watched_reads() { return std::exchange(watched_read_, {}); }

 private:
  friend struct EmulatorHooks;
  // Zeroed, page-aligned host memory that backs guest regions directly, so
  // that the host reads and fills them without the engine's memory path,
  // which searches its regions and copies, and for a region the guest
  // cannot write remaps the address space on every write. Released after
  // the engine.
  class HostPages {
   public:
    HostPages() = default;
    HostPages(const HostPages&) = delete;
    HostPages& operator=(const HostPages&) = delete;
    ~HostPages();
    // False if the memory cannot be had. Populated pages are touched at
    // once (cheaper than a fault each for memory that is filled at once);
    // the others as the guest or the host first touches them.
    bool allocate(size_t size, bool populate);
    uint8_t* data() const { return data_; }

   private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
  };
  // A guest range backed by host memory.
  struct HostRegion {
    uint32_t base;
    uint32_t size;
    uint8_t* memory;
  };
  // The host memory under [address, address + size), or null if that is
  // not one host-backed range.
  uint8_t* host_memory(uint32_t address, size_t size) const;

  void set_up_engine();
  // Maps a region; "" on success, else why not.
  std::string map_region(uint32_t base, uint32_t size, uint32_t perms, const char* what, uint8_t* memory = nullptr);
  // Adds a hook over [begin, end] (begin > end: everywhere); throws
  // HostError naming it (what) if the engine refuses.
  uc_hook_handle add_hook(int type, void* callback, uint64_t begin, uint64_t end, const char* what);
  // The registers of a call that has just returned, as the engine holds them.
  struct ReturnedState {
    uint32_t eax = 0;
    uint32_t esp = 0;
    uint16_t status_word = 0;
    uint16_t control_word = 0;
    uint16_t tag_word = 0;
  };
  ReturnedState returned_state() const;
  // Why the call that just returned broke the caller's contract; "" if it kept it.
  std::string broken_contract(const ReturnedState& state, uint32_t expected_esp, uint32_t argument_bytes,
                              Returns returns) const;
  // Puts the call's arguments and return address on the stack and gives it
  // its starting registers; false (with the result's error) for a null function.
  bool set_up(const CallSpec& call, GuestCall& result);
  // call_in_turn without the counting of each call.
  std::vector<GuestCall> run_in_turn(const NextCall& next);
  // At the return stub: records the result of the call that returned and
  // sets up the next one, or sends the stub to the end of the sequence.
  void call_returned();

  // Declared before the engine, so they outlive it.
  HostPages thunk_pages_;
  HostPages image_pages_;
  HostPages heap_pages_;
  HostPages stack_pages_;
  HostPages scratch_pages_;
  std::vector<HostRegion> host_regions_;  // the image first: its records are read most
  uc_struct* engine_ = nullptr;
  uint32_t image_base_ = 0;
  uint32_t image_size_ = 0;
  uint32_t heap_next_ = heap_base;
  // The ranges the guest writes and never runs: its stores there take the
  // engine's fast path, and the host writes them in place.
  PlainDataPages plain_data_;
  std::vector<HostFunction> functions_;
  uint64_t budget_ = default_budget;
  uint64_t blocks_run_ = 0;
  bool out_of_budget_ = false;
  uc_hook_handle count_hook_ = 0;
  uint64_t counted_ = 0;
  std::vector<CountedCall> counted_calls_;
  std::map<uint32_t, uint32_t> watches_;  // first byte -> last byte of each watched range
  std::set<uint32_t> watched_read_;
  // State of the call in progress.
  bool in_call_ = false;
  const NextCall* next_ = nullptr;
  std::vector<GuestCall>* results_ = nullptr;
  CallSpec current_;
  bool calling_ = false;  // current_ is set up and has not returned
  std::vector<uint32_t> frame_;
  uint32_t current_esp_ = 0;
  std::exception_ptr next_failed_;
  std::string stop_reason_;
  std::string fault_;
};

}  // namespace host
