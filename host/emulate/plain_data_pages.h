#pragma once
// Guest stores on the engine's fast path.
//
// Unicorn 2.0.1 marks the write side of every TLB entry it fills for
// writable RAM as "not dirty" and never clears the mark (its dirty-memory
// bitmap is gone: every page reads as clean). So every guest store leaves
// the translated code for a C helper that looks the region up, allocates,
// fills and frees a tree of locked pages and checks the page for
// translated code to throw away: about 1,300 host instructions and three
// malloc/free pairs a store, whatever hooks are installed.
//
// A page the guest can write but never execute holds no translated code,
// so a store there has nothing to throw away. As the engine fills a TLB
// entry for such a page, the host clears the mark through the engine's
// exported tlb_set_dirty, and the guest's stores there become host stores.
// Pages the guest can also execute keep the mark, so code that rewrites
// itself is still caught; read-only pages keep it too, so that a write to
// them still reaches the engine's protection check and the host's hook.
#include <cstdint>
#include <utility>
#include <vector>

namespace host {

// Guest ranges the guest may write and never executes.
class PlainDataPages {
 public:
  // Notes a region mapped with these engine permissions (UC_PROT_*); only
  // writable, non-executable ones are kept.
  void add(uint32_t base, uint32_t size, uint32_t perms);
  bool contains(uint64_t address) const { return covers(address, 1); }
  // Whether [address, address + size) lies in one range.
  bool covers(uint64_t address, uint64_t size) const;

 private:
  std::vector<std::pair<uint32_t, uint32_t>> ranges_;  // first byte, last byte
};

// While one lives, the engine running on this thread stores to `pages`
// on its fast path. Nests (the previous pages come back at its end).
class FastStoresWhileRunning {
 public:
  explicit FastStoresWhileRunning(const PlainDataPages& pages);
  ~FastStoresWhileRunning();
  FastStoresWhileRunning(const FastStoresWhileRunning&) = delete;
  FastStoresWhileRunning& operator=(const FastStoresWhileRunning&) = delete;

 private:
  const PlainDataPages* previous_;
};

}  // namespace host
