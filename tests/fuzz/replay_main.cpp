// fuzz_replay PATH...: runs the fuzz target once on each file named, and on
// each input libFuzzer wrote (crash-, timeout-, oom-, leak-...) in each
// folder named: the regression folder, then the seed modules.
// A file the host handles, with a clean HostError or success, passes; a
// crash, an escaped exception or a sanitizer report ends the program.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    if (std::filesystem::is_directory(argv[i])) {
      for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
        const std::string name = entry.path().filename().string();
        for (const char* kind : {"crash-", "timeout-", "oom-", "leak-"})
          if (entry.is_regular_file() && name.starts_with(kind)) files.push_back(entry.path());
      }
    } else {
      files.emplace_back(argv[i]);
    }
  }
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "fuzz_replay: cannot read %s\n", file.c_str());
      return 1;
    }
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::printf("replaying %s (%zu bytes)\n", file.c_str(), bytes.size());
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  std::printf("fuzz_replay: %zu inputs handled\n", files.size());
  return 0;
}
