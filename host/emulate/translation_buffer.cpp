#include "host/emulate/translation_buffer.h"

#include <dlfcn.h>
#include <sys/mman.h>

struct uc_struct;

namespace host {

bool room_for_engine() {
  const size_t size = translation_buffer_size + engine_headroom;
  void* reserved = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reserved == MAP_FAILED) return false;
  ::munmap(reserved, size);
  return true;
}

}  // namespace host

// The engine sets up its x86 translator through this exported function,
// taking its address from the dynamic linker when an engine first maps
// memory, with a buffer size of 0: its default of 1 GiB. Defined here, in
// the program, it stands in front of the library's own, which it calls with
// the host's size instead.
extern "C" void tcg_exec_init_x86_64(uc_struct* uc, unsigned long buffer_size) {
  using Real = void (*)(uc_struct*, unsigned long);
  static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "tcg_exec_init_x86_64"));
  (void)buffer_size;
  real(uc, host::translation_buffer_size);
}
