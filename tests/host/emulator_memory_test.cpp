// What an emulator costs the process, and what happens when the process
// cannot pay: each holds a small translation buffer (the engine's own
// default reserves 1 GiB per module), and one that cannot be had is a
// HostError of one line, never the engine ending the process.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "host/emulate/emulator.h"
#include "host/base/host_error.h"
#include "tests/support/address_sanitizer.h"

namespace {

// The process's address space in bytes (VmSize).
size_t address_space() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmSize:")) return size_t(std::stoull(line.substr(7))) * 1024;
  return 0;
}

TEST(EmulatorMemory, TakesLittleAddressSpace) {
  const size_t before = address_space();
  host::Emulator emulator;
  const size_t taken = address_space() - before;
  EXPECT_LT(taken, size_t(256) << 20) << "an emulator took " << (taken >> 20) << " MiB of address space";
}

TEST(EmulatorMemory, NoRoomIsOneLineHostError) {
#ifdef UNDER_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizer's own memory needs an unlimited address space";
#endif
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Less room than even the translation buffer alone: without the host's
    // check first, the engine would print its own message and exit 1.
    const rlimit limit{address_space() + (8u << 20), RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &limit);
    try {
      host::Emulator emulator;
      _exit(0);
    } catch (const host::HostError& e) {
      const std::string message = e.what();
      (void)!write(pipe_ends[1], message.data(), message.size());
      _exit(3);
    }
  }
  close(pipe_ends[1]);
  std::string message;
  char buffer[256];
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) message.append(buffer, size_t(n));
  close(pipe_ends[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3) << "the child did not end with the HostError";
  EXPECT_TRUE(message.starts_with("cannot start the x86 emulator: no room for")) << message;
  EXPECT_EQ(message.find('\n'), std::string::npos) << message;
}

}  // namespace
