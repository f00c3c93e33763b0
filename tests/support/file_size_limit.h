#pragma once
// A disk that fills, for a test: while one stands, no file of this process
// may grow past `bytes` (a write past it fails with EFBIG, SIGXFSZ ignored).
#include <signal.h>
#include <sys/resource.h>

namespace test {

struct FileSizeLimit {
  rlimit before{};
  void (*signal_before)(int);
  explicit FileSizeLimit(rlim_t bytes) : signal_before(::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &before);
    const rlimit limit{bytes, before.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, signal_before);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
};

}  // namespace test
