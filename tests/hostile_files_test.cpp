// Files crafted to hurt the host: each ends in one HostError giving the
// reason, with memory bounded by the file.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "host/module_file.h"
#include "tests/hostile/crafted.h"
#include "tests/module_records.h"

namespace {

namespace rec = host::records;

// The most memory this process has held, in MiB.
long peak_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// The message of the HostError that `action` threw, or "(no error)".
template <typename Action>
std::string error_of(Action action) {
  try {
    action();
  } catch (const host::HostError& e) {
    return e.what();
  }
  return "(no error)";
}

// Each crafted module fails with one HostError giving the reason: at load,
// naming the file, or when its gauge is drawn.
TEST(HostileFiles, CraftedModulesFailWithOneErrorWithinTheirMemory) {
  const crafted::Bytes nav = crafted::read(test::module_path("navrecv"));
  const crafted::Bytes amp = crafted::read(test::module_path("ampmeter"));
  const struct {
    const char* name;
    crafted::Bytes bytes;
    const char* drawn_gauge;  // "" if the load fails
    const char* reason;
  } cases[] = {
      // 4,000 resources over one 64 MiB range: views, not copies.
      {"resource_bomb.gau", crafted::resource_bomb(), "", "resource directory has more than 4096 entries"},
      // 3,000 descriptors sharing one list of 65,536 imports.
      {"import_bomb.gau", crafted::import_bomb(), "", "import directory names more than 4096 functions"},
      {"truncated.gau", crafted::Bytes(nav.begin(), nav.begin() + nav.size() / 2), "", "is truncated in the file"},
      {"missing_bitmap.gau", crafted::patched(nav, crafted::missing_bitmap(nav, "ki204")), "ki204",
       "the module has no bitmap 9999"},
      {"undecodable_bitmap.gau", crafted::undecodable_bitmap(amp, "4096"), "ampmeter",
       "bitmap 4096 cannot be decoded: unsupported bitmap: 4 bits per pixel"},
  };
  for (const auto& c : cases) {
    host::PanelHost host;
    const std::string error = error_of([&] {
      host.load_bytes(c.name, c.bytes);
      host.start(c.drawn_gauge);
      (void)host.render(c.drawn_gauge);
    });
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    if (!*c.drawn_gauge) EXPECT_NE(error.find(c.name), std::string::npos) << error;
  }
  EXPECT_LT(peak_mib(), 400);
}

TEST(HostileFiles, BitmapsSharingTheirDataDecodeWithinTheImageSize) {
  // A hundred bitmap resources over one 2048 x 2048 bitmap in an image of
  // 4.2 MB: one decodes, the rest would pass the image size.
  const host::ModuleFile file("shared.gau", crafted::shared_bitmaps(100, 2048, 2048));
  const std::vector<host::BitmapResource> bitmaps = file.bitmaps();
  ASSERT_EQ(bitmaps.size(), 100u);
  EXPECT_EQ(bitmaps[0].image.width, 2048);
  for (size_t i = 1; i < bitmaps.size(); ++i) {
    EXPECT_TRUE(bitmaps[i].image.empty()) << i;
    EXPECT_NE(bitmaps[i].error.find("budget for decoded bitmaps"), std::string::npos) << bitmaps[i].error;
  }
}

TEST(HostileFiles, OnlyRegularFilesOfAModulesSizeAreRead) {
  const std::filesystem::path dir = testing::TempDir() + "hostile_files";
  std::filesystem::create_directories(dir);
  const std::filesystem::path huge = dir / "huge.gau";
  std::ofstream(huge).put('M');
  std::filesystem::resize_file(huge, host::ModuleFile::max_file_size + 1);  // sparse: nothing is written
  const struct {
    std::string path, reason;
  } cases[] = {
      {"/dev/zero", "cannot read /dev/zero: not a regular file"},
      {dir.string(), "not a regular file"},
      {huge.string(), "67108865 bytes, more than the 67108864 a module may have"},
  };
  for (const auto& c : cases) {
    host::PanelHost host;
    const std::string error = error_of([&] { host.load(c.path); });
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
