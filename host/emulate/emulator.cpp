#include "host/emulate/emulator.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include <sys/mman.h>

#include "host/emulate/plain_data_pages.h"
#include "host/base/hex.h"
#include "host/base/host_error.h"
#include "host/emulate/translation_buffer.h"
#include "host/emulate/x87.h"

namespace host {
namespace {

constexpr uint32_t page = 0x1000;

uint32_t round_up(uint32_t value, uint32_t to) { return (value + to - 1) & ~(to - 1); }

// Scratch words of the call stubs.
constexpr uint32_t slot_control_word = Emulator::scratch_base + 0;
constexpr uint32_t slot_target = Emulator::scratch_base + 4;
constexpr uint32_t slot_next = Emulator::scratch_base + 8;  // where the return stub goes on: the entry stub or the end

// The Windows default x87 control word: 53-bit precision, all exceptions masked.
constexpr uint16_t windows_control_word = 0x027F;
// Control-word bits that mean something (bits 6 and 13 to 15 are reserved).
constexpr uint16_t control_word_bits = 0x1F3F;

// Distinct values the callee-saved registers hold when a call starts; a
// callee must hand them back unchanged.
struct SavedRegister {
  int id;
  const char* name;
  uint32_t value;
};
constexpr SavedRegister callee_saved[] = {
    {UC_X86_REG_EBX, "EBX", 0x0EB0EB01},
    {UC_X86_REG_ESI, "ESI", 0x0E510E52},
    {UC_X86_REG_EDI, "EDI", 0x0ED10ED3},
    {UC_X86_REG_EBP, "EBP", 0x0EB90EB4},
};

// The entry stub resets the x87 unit and jumps to the target; the stack
// already holds the return address (the return stub) and the arguments.
constexpr uint32_t entry_stub = Emulator::stub_base;
// The return stub: at its first instruction, a nop, the host reads the
// returned call's registers and x87 state from the engine, checks the call
// and, if another call follows, sets it up; the stub then jumps on to the
// entry stub for it, or to the end of the sequence. Nothing of the call's
// state passes through guest memory.
constexpr uint32_t return_stub = Emulator::stub_base + 0x40;
constexpr uint32_t sequence_end = Emulator::stub_base + 0x80;

void put32(std::vector<uint8_t>& code, uint32_t value) {
  for (int i = 0; i < 4; ++i) code.push_back(uint8_t(value >> (8 * i)));
}

std::vector<uint8_t> assemble_entry() {
  std::vector<uint8_t> c = {0xDB, 0xE3};  // fninit
  c.insert(c.end(), {0xD9, 0x2D});        // fldcw [slot_control_word]
  put32(c, slot_control_word);
  c.insert(c.end(), {0xFF, 0x25});        // jmp dword [slot_target]
  put32(c, slot_target);
  return c;
}

std::vector<uint8_t> assemble_return() {
  std::vector<uint8_t> c = {0x90};  // nop (the host's check runs here)
  c.insert(c.end(), {0xFF, 0x25});  // jmp dword [slot_next]
  put32(c, slot_next);
  return c;
}

const char* access_name(int type) {
  switch (type) {
    case UC_MEM_READ_UNMAPPED: return "read of unmapped memory";
    case UC_MEM_WRITE_UNMAPPED: return "write to unmapped memory";
    case UC_MEM_FETCH_UNMAPPED: return "execution of unmapped memory";
    case UC_MEM_READ_PROT: return "read of protected memory";
    case UC_MEM_WRITE_PROT: return "write to read-only memory";
    case UC_MEM_FETCH_PROT: return "execution of non-executable memory";
    default: return "invalid memory access";
  }
}

bool overlaps(uint64_t a, uint64_t a_size, uint64_t b, uint64_t b_size) { return a < b + b_size && b < a + a_size; }

// Host regions an image must not overlap: the first 64 KiB and everything
// from the heap to the end of the scratch page.
bool range_is_free(uint32_t base, uint32_t size) {
  if (base < 0x10000) return false;
  if (uint64_t(base) + size > 0x100000000ull) return false;
  const uint32_t host_start = Emulator::heap_base;
  const uint32_t host_end = Emulator::scratch_base + page;
  return !overlaps(base, size, host_start, host_end - host_start);
}

}  // namespace

// The engine's callbacks, with access to the emulator's call state.
struct EmulatorHooks {
  static void code(uc_engine* uc, uint64_t address, uint32_t, void* user) {
    auto* self = static_cast<Emulator*>(user);
    const uint64_t offset = address - Emulator::thunk_base;
    if (offset % Emulator::thunk_stride != 0) return;  // the ret after the nop
    const size_t index = offset / Emulator::thunk_stride;
    if (index >= self->functions_.size()) return;
    try {
      self->functions_[index](*self);
    } catch (const std::exception& e) {
      self->stop(std::string("host function failed: ") + e.what());
    } catch (...) {
      self->stop("host function failed");
    }
    (void)uc;
  }

  static bool invalid(uc_engine* uc, uc_mem_type type, uint64_t address, int size, int64_t, void* user) {
    auto* self = static_cast<Emulator*>(user);
    uint32_t eip = 0;
    uc_reg_read(uc, UC_X86_REG_EIP, &eip);
    if (self->fault_.empty()) {
      const bool fetch = type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT;
      self->fault_ = std::string(access_name(type)) + " at " + hex(address) +
                     (fetch ? "" : " (" + std::to_string(size) + " bytes), eip " + hex(eip));
    }
    return false;
  }

  static void returned(uc_engine*, uint64_t, uint32_t, void* user) { static_cast<Emulator*>(user)->call_returned(); }

  static void count(uc_engine*, uint64_t, uint32_t, void* user) { ++static_cast<Emulator*>(user)->counted_; }

  // A read touching a watched range: the watches it overlaps are noted.
  static void watched_read(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t, void* user) {
    auto* self = static_cast<Emulator*>(user);
    const uint64_t last = address + uint64_t(size > 0 ? size - 1 : 0);
    for (auto at = self->watches_.begin(); at != self->watches_.end() && at->first <= last; ++at)
      if (at->second >= address) self->watched_read_.insert(at->first);
  }

  // The budget of a call, in blocks of straight-line code: an endless loop
  // runs through blocks without end, and a hook per block costs far less
  // than the engine's own per-instruction count.
  static void block(uc_engine* uc, uint64_t, uint32_t, void* user) {
    auto* self = static_cast<Emulator*>(user);
    if (++self->blocks_run_ > self->budget_) {
      self->out_of_budget_ = true;
      uc_emu_stop(uc);
    }
  }

  static void interrupt(uc_engine* uc, uint32_t number, void* user) {
    auto* self = static_cast<Emulator*>(user);
    uint32_t eip = 0;
    uc_reg_read(uc, UC_X86_REG_EIP, &eip);
    if (self->fault_.empty()) self->fault_ = "interrupt " + std::to_string(number) + " near eip " + hex(eip);
    uc_emu_stop(uc);
  }
};

Emulator::Emulator() {
  // The engine claims its memory when it maps the first region, and ends
  // the process if it cannot: the room is checked first.
  if (!room_for_engine())
    throw HostError("cannot start the x86 emulator: no room for another " +
                    std::to_string((translation_buffer_size + engine_headroom) >> 20) + " MiB of address space");
  uc_engine* uc = nullptr;
  const uc_err err = uc_open(UC_ARCH_X86, UC_MODE_32, &uc);
  if (err != UC_ERR_OK) throw HostError(std::string("cannot start the x86 emulator: ") + uc_strerror(err));
  engine_ = uc;
  try {
    set_up_engine();
  } catch (...) {
    uc_close(engine_);
    engine_ = nullptr;
    throw;
  }
}

void Emulator::set_up_engine() {
  if (!thunk_pages_.allocate(thunk_size, true) || !heap_pages_.allocate(heap_size, false) ||
      !stack_pages_.allocate(stack_size, false) || !scratch_pages_.allocate(page, true))
    throw HostError("cannot allocate the emulator's host regions");
  for (const std::string& failed :
       {map_region(heap_base, heap_size, UC_PROT_READ | UC_PROT_WRITE, "heap", heap_pages_.data()),
        map_region(stack_base, stack_size, UC_PROT_READ | UC_PROT_WRITE, "stack", stack_pages_.data()),
        map_region(thunk_base, thunk_size, UC_PROT_READ | UC_PROT_EXEC, "thunks", thunk_pages_.data()),
        map_region(stub_base, page, UC_PROT_READ | UC_PROT_EXEC, "call stubs"),
        map_region(scratch_base, page, UC_PROT_READ | UC_PROT_WRITE, "call scratch", scratch_pages_.data())})
    if (!failed.empty()) throw HostError(failed);
  host_regions_ = {{heap_base, heap_size, heap_pages_.data()},
                   {stack_base, stack_size, stack_pages_.data()},
                   {scratch_base, page, scratch_pages_.data()},
                   {thunk_base, thunk_size, thunk_pages_.data()}};
  const std::vector<uint8_t> entry = assemble_entry();
  const std::vector<uint8_t> ret = assemble_return();
  const uint16_t control_word = windows_control_word;
  write(entry_stub, entry.data(), entry.size());
  write(return_stub, ret.data(), ret.size());
  const uint8_t hlt = 0xF4;  // never executed: emulation ends here
  write(sequence_end, &hlt, 1);
  write(slot_control_word, &control_word, 2);

  // Every hook is needed: without the block hook a looping module would run
  // unbounded, without the others faults and host calls would go unseen.
  add_hook(UC_HOOK_CODE, reinterpret_cast<void*>(&EmulatorHooks::code), thunk_base, uint64_t(thunk_base) + thunk_size - 1,
           "host function hook");
  add_hook(UC_HOOK_CODE, reinterpret_cast<void*>(&EmulatorHooks::returned), return_stub, return_stub,
           "return check hook");
  add_hook(UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&EmulatorHooks::invalid), 1, 0, "invalid memory hook");
  add_hook(UC_HOOK_BLOCK, reinterpret_cast<void*>(&EmulatorHooks::block), 1, 0, "block hook (the call budget)");
  add_hook(UC_HOOK_INTR, reinterpret_cast<void*>(&EmulatorHooks::interrupt), 1, 0, "interrupt hook");
}

uc_hook_handle Emulator::add_hook(int type, void* callback, uint64_t begin, uint64_t end, const char* what) {
  uc_hook hook = 0;
  const uc_err err = uc_hook_add(engine_, &hook, type, callback, this, begin, end);
  if (err != UC_ERR_OK) throw HostError(std::string("cannot add the emulator's ") + what + ": " + uc_strerror(err));
  return hook;
}

Emulator::~Emulator() {
  if (engine_) uc_close(engine_);
}

Emulator::HostPages::~HostPages() {
  if (data_) ::munmap(data_, size_);
}

bool Emulator::HostPages::allocate(size_t size, bool populate) {
  void* memory =
      ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | (populate ? MAP_POPULATE : 0), -1, 0);
  if (memory == MAP_FAILED) return false;
  data_ = static_cast<uint8_t*>(memory);
  size_ = size;
  return true;
}

std::string Emulator::map_region(uint32_t base, uint32_t size, uint32_t perms, const char* what, uint8_t* memory) {
  const uc_err err = memory ? uc_mem_map_ptr(engine_, base, size, perms, memory) : uc_mem_map(engine_, base, size, perms);
  if (err != UC_ERR_OK) return std::string("cannot map the ") + what + " at " + hex(base) + ": " + uc_strerror(err);
  plain_data_.add(base, size, perms);
  return "";
}

bool Emulator::load(const pe::Image& image, const ImportResolver& resolve, std::string& error, uint32_t base) {
  if (image_size_ != 0 || image_pages_.data() != nullptr) {
    error = "an image is already loaded";
    return false;
  }
  const uint32_t size = round_up(image.size_of_image(), page);
  if (base == 0) {
    if (range_is_free(image.image_base(), size)) {
      base = image.image_base();
    } else {
      for (uint32_t candidate = 0x10000000; candidate < heap_base; candidate += 0x10000000)
        if (range_is_free(candidate, size)) {
          base = candidate;
          break;
        }
    }
  }
  if (base == 0 || (base & (page - 1)) || !range_is_free(base, size)) {
    error = "no room for the image at " + hex(base);
    return false;
  }

  // The image is laid out once, in the host memory that backs it in the
  // guest, and patched there.
  if (!image_pages_.allocate(size, true)) {
    error = "cannot allocate " + std::to_string(size) + " bytes for the image";
    return false;
  }
  uint8_t* const memory = image_pages_.data();
  std::copy(image.memory().begin(), image.memory().end(), memory);
  if (base != image.image_base()) {
    if (!image.has_relocations()) {
      error = "the image has no relocations and cannot move from its preferred base " + hex(image.image_base());
      return false;
    }
    const uint32_t delta = base - image.image_base();
    for (uint32_t rva : image.relocations()) {
      uint32_t word;
      std::memcpy(&word, &memory[rva], 4);
      word += delta;
      std::memcpy(&memory[rva], &word, 4);
    }
  }
  // Imports: the host provides every function the module names, or the load fails.
  for (const pe::Import& imp : image.imports()) {
    const std::string function = imp.by_ordinal ? "#" + std::to_string(imp.ordinal) : imp.name;
    const uint32_t address = resolve ? resolve(imp.dll, function) : 0;
    if (address == 0) {
      error = "imports " + imp.dll + "!" + function + ", which the host does not provide";
      return false;
    }
    if (uint64_t(imp.iat_rva) + 4 > size) {
      error = "import slot of " + imp.dll + "!" + function + " lies outside the image";
      return false;
    }
    std::memcpy(&memory[imp.iat_rva], &address, 4);
  }

  // Page protections from the section characteristics; headers and gaps are
  // read-only. Pages shared by several sections get the union.
  std::vector<uint32_t> perms(size / page, UC_PROT_READ);
  std::vector<bool> in_section(size / page, false);
  for (const pe::Section& s : image.sections()) {
    uint32_t p = UC_PROT_READ;
    if (s.characteristics & pe::section_write) p |= UC_PROT_WRITE;
    if (s.characteristics & pe::section_execute) p |= UC_PROT_EXEC;
    const uint32_t first = s.virtual_address / page;
    const uint32_t last = (round_up(s.virtual_address + std::max<uint32_t>(s.virtual_size, 1), page)) / page;
    for (uint32_t k = first; k < last && k < perms.size(); ++k) {
      perms[k] = in_section[k] ? (perms[k] | p) : p;
      in_section[k] = true;
    }
  }
  // One region per run of pages with the same protection, each over its
  // part of the laid-out image.
  for (size_t first = 0; first < perms.size();) {
    size_t end = first + 1;
    while (end < perms.size() && perms[end] == perms[first]) ++end;
    const uint32_t run_base = base + uint32_t(first * page), run_size = uint32_t((end - first) * page);
    error = map_region(run_base, run_size, perms[first], "image", memory + first * page);
    if (!error.empty()) return false;
    first = end;
  }

  image_base_ = base;
  image_size_ = size;
  host_regions_.insert(host_regions_.begin(), {base, size, memory});
  return true;
}

uint8_t* Emulator::host_memory(uint32_t address, size_t size) const {
  for (const HostRegion& r : host_regions_)
    if (address >= r.base && uint64_t(address - r.base) + size <= r.size) return r.memory + (address - r.base);
  return nullptr;
}

bool Emulator::read(uint32_t address, void* data, size_t size) const {
  if (!engine_) return false;
  if (size == 0) return true;
  // The image, the heap, the stack and the scratch words are host memory
  // under the guest: read there, the records' fields and each panel
  // service's arguments skip the engine's search of its regions, which
  // would cost a soak a fifth of its time.
  if (const uint8_t* memory = host_memory(address, size)) {
    std::memcpy(data, memory, size);
    return true;
  }
  return uc_mem_read(engine_, address, data, size) == UC_ERR_OK;
}

bool Emulator::write(uint32_t address, const void* data, size_t size) {
  if (!engine_) return false;
  if (size == 0) return true;
  // Pages of plain data hold no translated code that a write would have to
  // throw away: written in place.
  if (plain_data_.covers(address, size))
    if (uint8_t* memory = host_memory(address, size)) {
      std::memcpy(memory, data, size);
      return true;
    }
  return uc_mem_write(engine_, address, data, size) == UC_ERR_OK;
}

uint8_t Emulator::u8(uint32_t address) const {
  uint8_t v = 0;
  return read(address, &v, 1) ? v : 0;
}

uint64_t Emulator::u64(uint32_t address) const {
  uint64_t v = 0;
  return read(address, &v, 8) ? v : 0;
}

float Emulator::f32(uint32_t address) const {
  float v = 0;
  return read(address, &v, 4) ? v : 0.0f;
}

double Emulator::f64(uint32_t address) const {
  double v = 0;
  return read(address, &v, 8) ? v : 0.0;
}

std::string Emulator::cstring(uint32_t address, size_t max) const {
  std::string text;
  // Read in pieces that stop at page ends, so a string just below an
  // unmapped page still reads.
  while (text.size() < max) {
    const size_t in_page = page - (address % page);
    const size_t chunk = std::min(in_page, max - text.size());
    char buffer[page];
    if (!read(address, buffer, chunk)) break;
    for (size_t i = 0; i < chunk; ++i) {
      if (buffer[i] == 0) return text;
      text += buffer[i];
    }
    address += uint32_t(chunk);
  }
  return text;
}

uint32_t Emulator::allocate(uint32_t size, uint32_t align) {
  if (align == 0 || (align & (align - 1))) align = 16;
  const uint64_t at = (uint64_t(heap_next_) + align - 1) & ~uint64_t(align - 1);
  if (at + size > uint64_t(heap_base) + heap_size) return 0;
  heap_next_ = uint32_t(at + size);
  // The heap is mapped zeroed and never reused, so the bytes are already 0.
  return uint32_t(at);
}

uint32_t Emulator::add_function(uint16_t pop_bytes, HostFunction fn) {
  if (!engine_) return 0;
  const uint32_t address = thunk_base + uint32_t(functions_.size()) * thunk_stride;
  if (address + thunk_stride > thunk_base + thunk_size) return 0;
  // nop (the hook runs the host function here), then ret / ret imm16.
  std::vector<uint8_t> code = {0x90};
  if (pop_bytes == 0) {
    code.push_back(0xC3);
  } else {
    code.insert(code.end(), {0xC2, uint8_t(pop_bytes), uint8_t(pop_bytes >> 8)});
  }
  code.resize(thunk_stride, 0xCC);
  // Written straight into the memory behind the thunk area; any code the
  // engine translated from that slot before is dropped.
  std::copy(code.begin(), code.end(), thunk_pages_.data() + (address - thunk_base));
  uc_ctl_remove_cache(engine_, uint64_t(address), uint64_t(address) + thunk_stride);
  functions_.push_back(std::move(fn));
  return address;
}

uint32_t Emulator::arg_address(int index) const {
  uint32_t esp = 0;
  uc_reg_read(engine_, UC_X86_REG_ESP, &esp);
  return esp + 4 + 4 * uint32_t(index);  // above the return address
}

uint32_t Emulator::arg(int index) const { return u32(arg_address(index)); }

void Emulator::watch_reads(uint32_t address, uint32_t size) {
  if (size == 0 || !watches_.emplace(address, address + size - 1).second) return;
  add_hook(UC_HOOK_MEM_READ, reinterpret_cast<void*>(&EmulatorHooks::watched_read), address,
           uint64_t(address) + size - 1, "read watch");
}

void Emulator::count_instructions(bool on) {
  if (on == (count_hook_ != 0)) return;
  // The module's code already translated carries no hook, or a stale one:
  // it is translated anew. Only the image's code is dropped: a flush of all
  // translated code costs the emulator a pass over its whole code buffer.
  uc_ctl_remove_cache(engine_, uint64_t(image_base_), uint64_t(image_base_) + image_size_);
  if (on) {
    count_hook_ = add_hook(UC_HOOK_CODE, reinterpret_cast<void*>(&EmulatorHooks::count), image_base_,
                           uint64_t(image_base_) + image_size_ - 1, "instruction count hook");
  } else {
    uc_hook_del(engine_, count_hook_);
    count_hook_ = 0;
  }
}

void Emulator::set_eax(uint32_t value) { uc_reg_write(engine_, UC_X86_REG_EAX, &value); }

void Emulator::stop(const std::string& reason) {
  if (stop_reason_.empty()) stop_reason_ = reason;
  uc_emu_stop(engine_);
}

GuestCall Emulator::call(uint32_t function, const std::vector<uint32_t>& args, Returns returns) {
  std::optional<CallSpec> only = CallSpec{function, args, returns};
  std::vector<GuestCall> results = call_in_turn([&](size_t) { return std::exchange(only, std::nullopt); });
  return results.empty() ? GuestCall{} : std::move(results.front());
}

std::vector<GuestCall> Emulator::call_in_turn(const NextCall& next) {
  if (!count_hook_) return run_in_turn(next);
  // Each call's count: from where it starts to where the next one is asked
  // for, which is once it has returned (or, for the last, to the end).
  std::optional<CountedCall> open;
  uint64_t mark = 0;
  const auto close = [&] {
    if (open) counted_calls_.push_back({open->function, counted_ - mark});
    open.reset();
  };
  std::vector<GuestCall> results = run_in_turn([&](size_t k) {
    close();
    std::optional<CallSpec> call = next(k);
    if (call) {
      open = CountedCall{call->function, 0};
      mark = counted_;
    }
    return call;
  });
  close();
  return results;
}

std::vector<GuestCall> Emulator::run_in_turn(const NextCall& next) {
  std::vector<GuestCall> results;
  auto refuse = [&](const char* why) {
    results.emplace_back().error = why;
    return results;
  };
  std::optional<CallSpec> first = next(0);
  if (!first) return results;
  if (!engine_ || image_size_ == 0) return refuse("no module is loaded");
  if (in_call_) return refuse("a call into the module is already running");
  if (!set_up(*first, results.emplace_back())) return results;
  results.pop_back();

  in_call_ = true;
  next_ = &next;
  results_ = &results;
  next_failed_ = nullptr;
  stop_reason_.clear();
  fault_.clear();
  blocks_run_ = 0;
  out_of_budget_ = false;
  uc_err err;
  {
    const FastStoresWhileRunning fast_stores(plain_data_);
    err = uc_emu_start(engine_, entry_stub, sequence_end, 0, 0);
  }
  in_call_ = false;
  next_ = nullptr;
  results_ = nullptr;
  if (next_failed_) std::rethrow_exception(next_failed_);

  // A call that has not come back to the return stub failed inside.
  if (!calling_) return results;
  calling_ = false;
  uint32_t eip = 0;
  uc_reg_read(engine_, UC_X86_REG_EIP, &eip);
  GuestCall& result = results.emplace_back();
  if (!stop_reason_.empty()) {
    result.error = stop_reason_;
  } else if (!fault_.empty()) {
    result.error = fault_;
  } else if (err != UC_ERR_OK) {
    result.error = std::string(uc_strerror(err)) + " at eip " + hex(eip);
  } else {
    result.error = "gave up after " + std::to_string(budget_) + " blocks of code without returning, at eip " + hex(eip);
  }
  return results;
}

bool Emulator::set_up(const CallSpec& call, GuestCall& result) {
  if (call.function == 0) {
    result.error = "call of a null function pointer";
    return false;
  }
  current_ = call;
  calling_ = true;
  // Stack: return address (the return stub), then the arguments, first at the lowest address.
  current_esp_ = stack_base + stack_size - 256 - 4 * uint32_t(call.args.size());
  frame_.assign(1, return_stub);
  frame_.insert(frame_.end(), call.args.begin(), call.args.end());
  write(current_esp_, frame_.data(), frame_.size() * 4);
  write_u32(slot_target, call.function);

  // The starting registers, in one pass through the engine.
  static_assert(std::size(callee_saved) == 4);
  int ids[] = {UC_X86_REG_EAX,     UC_X86_REG_ECX,     UC_X86_REG_EDX,     callee_saved[0].id, callee_saved[1].id,
               callee_saved[2].id, callee_saved[3].id, UC_X86_REG_ESP,     UC_X86_REG_EFLAGS};
  uint32_t start[] = {0, 0, 0, callee_saved[0].value, callee_saved[1].value, callee_saved[2].value, callee_saved[3].value,
                      current_esp_, 0x202};
  void* values[std::size(start)];
  for (size_t i = 0; i < std::size(start); ++i) values[i] = &start[i];
  uc_reg_write_batch(engine_, ids, values, int(std::size(ids)));
  return true;
}

void Emulator::call_returned() {
  if (!results_ || !next_) return;
  const ReturnedState state = returned_state();
  GuestCall& result = results_->emplace_back();
  result.eax = state.eax;
  result.has_st0 = x87_has_top(state.status_word, state.tag_word);
  if (result.has_st0) {
    // ST(0) is the physical register the status word's TOP names.
    uint8_t extended[10];
    uc_reg_read(engine_, UC_X86_REG_FP0 + ((state.status_word >> 11) & 7), extended);
    uint64_t significand;
    uint16_t sign_exponent;
    std::memcpy(&significand, extended, 8);
    std::memcpy(&sign_exponent, extended + 8, 2);
    result.st0 = x87_to_double(significand, sign_exponent);
  }
  const uint32_t argument_bytes = 4 * uint32_t(current_.args.size());
  result.error = broken_contract(state, current_esp_ + 4 + argument_bytes, argument_bytes, current_.returns);
  result.ok = result.error.empty();
  uint32_t go_on = sequence_end;
  calling_ = false;
  if (result.ok) {
    std::optional<CallSpec> following;
    try {
      following = (*next_)(results_->size());
    } catch (...) {
      next_failed_ = std::current_exception();
    }
    if (following && set_up(*following, results_->emplace_back())) {
      results_->pop_back();
      // Each call has the whole budget.
      blocks_run_ = 0;
      go_on = entry_stub;
    }
  }
  write_u32(slot_next, go_on);
  // The sequence ends here, before the engine reaches its end address: it
  // would translate that address afresh for every sequence, and keep each
  // translation until its whole code buffer is full (a frame's worth of
  // memory per frame).
  if (go_on == sequence_end) uc_emu_stop(engine_);
}

Emulator::ReturnedState Emulator::returned_state() const {
  ReturnedState state;
  int ids[] = {UC_X86_REG_EAX, UC_X86_REG_ESP, UC_X86_REG_FPSW, UC_X86_REG_FPCW, UC_X86_REG_FPTAG};
  void* values[] = {&state.eax, &state.esp, &state.status_word, &state.control_word, &state.tag_word};
  uc_reg_read_batch(engine_, ids, values, int(std::size(ids)));
  return state;
}

std::string Emulator::broken_contract(const ReturnedState& state, uint32_t expected_esp, uint32_t argument_bytes,
                                      Returns returns) const {
  // The callee removes its arguments (stdcall).
  if (state.esp != expected_esp) {
    const int64_t removed = int64_t(state.esp) - int64_t(expected_esp - argument_bytes);
    return "broke the calling convention: removed " + std::to_string(removed) + " bytes of arguments from the stack, expected " +
           std::to_string(argument_bytes);
  }
  // The callee-saved registers come back unchanged.
  for (const SavedRegister& r : callee_saved) {
    uint32_t value = 0;
    uc_reg_read(engine_, r.id, &value);
    if (value != r.value)
      return std::string("broke the calling convention: changed ") + r.name + " (callee-saved) from " + hex(r.value) +
             " to " + hex(value);
  }
  // Exactly one x87 value for a double result, none otherwise; the control word as it was.
  const uint16_t control_word = state.control_word;
  const int depth = x87_depth(state.tag_word);
  const int wanted = returns == Returns::floating ? 1 : 0;
  if (depth != wanted)
    return "broke the calling convention: left " + std::to_string(depth) + " value" + (depth == 1 ? "" : "s") +
           " on the x87 stack, expected " + std::to_string(wanted) +
           (returns == Returns::floating ? " (the double result)" : "");
  if ((control_word & control_word_bits) != (windows_control_word & control_word_bits))
    return "broke the calling convention: changed the x87 control word from " + hex(windows_control_word, 4) + " to " +
           hex(control_word, 4);
  return "";
}

}  // namespace host
