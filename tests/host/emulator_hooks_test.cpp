// The emulator's hooks are its safety: the block hook bounds a looping
// module, the others catch faults and host calls. This executable stands
// between the host and the engine's uc_hook_add, so that a test can make
// the engine refuse one hook, and checks that the emulator then refuses to
// start, naming the hook, rather than run without it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <string>

#include "host/emulate/emulator.h"
#include "host/base/host_error.h"

namespace {

// Which call of uc_hook_add fails (counting from 0 since the last reset);
// -1: none.
int fail_call = -1;
int calls = 0;

}  // namespace

// The engine's own function, through this one; none of the emulator's hooks
// pass the extra arguments only instruction hooks take.
extern "C" uc_err uc_hook_add(uc_engine* uc, uc_hook* hh, int type, void* callback, void* user_data, uint64_t begin,
                              uint64_t end, ...) {
  using Real = uc_err (*)(uc_engine*, uc_hook*, int, void*, void*, uint64_t, uint64_t, ...);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "uc_hook_add"));
  if (calls++ == fail_call) return UC_ERR_NOMEM;
  return real(uc, hh, type, callback, user_data, begin, end);
}

namespace {

void fail_hook(int call) {
  fail_call = call;
  calls = 0;
}

TEST(EmulatorHooks, StartsWithEveryHook) {
  fail_hook(-1);
  host::Emulator emulator;
  EXPECT_EQ(calls, 5);
  emulator.count_instructions(true);
  EXPECT_EQ(calls, 6);
  emulator.count_instructions(false);
}

TEST(EmulatorHooks, RefusesToStartWithoutAnyOfThem) {
  const struct {
    int call;
    const char* hook;
  } rows[] = {
      {0, "host function hook"},
      {1, "return check hook"},
      {2, "invalid memory hook"},
      {3, "block hook (the call budget)"},
      {4, "interrupt hook"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.hook);
    fail_hook(row.call);
    try {
      host::Emulator emulator;
      ADD_FAILURE() << "the emulator started without its " << row.hook;
    } catch (const host::HostError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("cannot add the emulator's ") + row.hook + ": " +
                                           uc_strerror(UC_ERR_NOMEM));
    }
  }
  fail_hook(-1);
}

TEST(EmulatorHooks, CountingFailsLoudlyWithoutItsHook) {
  fail_hook(-1);
  host::Emulator emulator;
  fail_hook(0);
  EXPECT_THROW(
      {
        try {
          emulator.count_instructions(true);
        } catch (const host::HostError& e) {
          EXPECT_NE(std::string(e.what()).find("instruction count hook"), std::string::npos) << e.what();
          throw;
        }
      },
      host::HostError);
  fail_hook(-1);
}

}  // namespace
