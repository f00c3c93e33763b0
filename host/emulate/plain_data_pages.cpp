#include "host/emulate/plain_data_pages.h"

#include <dlfcn.h>
#include <unicorn/unicorn.h>

#include <algorithm>

namespace host {
namespace {

thread_local const PlainDataPages* running_pages = nullptr;

}  // namespace

void PlainDataPages::add(uint32_t base, uint32_t size, uint32_t perms) {
  if (size == 0 || !(perms & UC_PROT_WRITE) || (perms & UC_PROT_EXEC)) return;
  ranges_.emplace_back(base, base + (size - 1));
  std::sort(ranges_.begin(), ranges_.end());
}

bool PlainDataPages::covers(uint64_t address, uint64_t size) const {
  for (const auto& [first, last] : ranges_)
    if (address >= first && address + size - 1 <= last) return true;
  return false;
}

FastStoresWhileRunning::FastStoresWhileRunning(const PlainDataPages& pages) : previous_(running_pages) {
  running_pages = &pages;
}

FastStoresWhileRunning::~FastStoresWhileRunning() { running_pages = previous_; }

}  // namespace host

struct CPUState;

namespace host {
namespace {

// The engine's attributes of a memory access: a 32-bit bit field, passed
// in a register.
struct AccessAttributes {
  uint32_t bits;
};

}  // namespace
}  // namespace host

// The engine's x86 translator fills a TLB entry through this exported
// function, taking its address from the dynamic linker. Defined here, in
// the program, it stands in front of the library's own: it calls that, then
// clears the entry's "not dirty" mark (the engine's tlb_set_dirty, also
// exported) when the page holds plain data of the engine running on this
// thread. The guest's addresses are physical ones: it runs without paging.
extern "C" void tlb_set_page_with_attrs_x86_64(CPUState* cpu, uint64_t virtual_address, uint64_t physical_address,
                                               host::AccessAttributes attributes, int protection, int mmu_index,
                                               uint64_t size) {
  using Fill = void (*)(CPUState*, uint64_t, uint64_t, host::AccessAttributes, int, int, uint64_t);
  using SetDirty = void (*)(CPUState*, uint64_t);
  static const Fill fill = reinterpret_cast<Fill>(::dlsym(RTLD_NEXT, "tlb_set_page_with_attrs_x86_64"));
  static const SetDirty set_dirty = reinterpret_cast<SetDirty>(::dlsym(RTLD_NEXT, "tlb_set_dirty_x86_64"));
  fill(cpu, virtual_address, physical_address, attributes, protection, mmu_index, size);
  if (set_dirty && host::running_pages && host::running_pages->contains(physical_address))
    set_dirty(cpu, virtual_address & ~uint64_t(0xFFF));
}
