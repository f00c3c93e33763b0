// Files crafted to hurt the host, and elements placed to hurt it: each ends
// in one HostError naming the file and the reason, or draws what it should,
// with memory bounded by the file and work bounded by the picture.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "host/emulate/emulator.h"
#include "host/load/module_file.h"
#include "tests/hostile/crafted.h"
#include "tests/support/module_records.h"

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
      // 96 sections copying one 8 MiB range to one place.
      {"section_bomb.gau", crafted::section_bomb(), "", "section .data overlaps the section before it"},
      // 16,000 one-page sections, code and data by turns: as many regions of
      // the emulator, which gave up with an assertion (and no error).
      {"page_sections.gau", crafted::page_sections(16000), "", "16000 sections, more than 96"},
      {"truncated.gau", crafted::Bytes(nav.begin(), nav.begin() + nav.size() / 2), "", "is truncated in the file"},
      {"missing_bitmap.gau", crafted::patched(nav, crafted::missing_bitmap(nav, "ki204")), "ki204",
       "the module has no bitmap 9999"},
      {"undecodable_bitmap.gau", crafted::undecodable_bitmap(amp, "4096"), "ampmeter",
       "bitmap 4096 cannot be decoded: unsupported bitmap: 4 bits per pixel"},
  };
  for (const auto& c : cases) {
    host::ModuleHost host;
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
    host::ModuleHost host;
    const std::string error = error_of([&] { host.load(c.path); });
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  std::filesystem::remove_all(dir);
}

// A file on disk is read where the parse needs it, not whole: it loads, or
// fails with the same error, as its bytes held in memory do, wherever its
// headers lie and wherever it ends.
TEST(HostileFiles, AFileOnDiskLoadsAsItsBytesDo) {
  const crafted::Bytes nav = crafted::read(test::module_path("navrecv"));
  auto u32_at = [](const crafted::Bytes& b, size_t at) { return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24); };
  // The PE headers and section table copied to the file's end, and the DOS
  // header pointed there: still a valid module, whose headers are read last.
  crafted::Bytes far_headers = nav;
  const uint32_t pe = u32_at(nav, 0x3C);
  const size_t table_end = pe + 24 + (nav[pe + 20] | nav[pe + 21] << 8) + 40 * size_t(nav[pe + 6] | nav[pe + 7] << 8);
  far_headers.resize((nav.size() + 7) & ~size_t(7));
  const uint32_t moved_to = uint32_t(far_headers.size());
  far_headers.insert(far_headers.end(), nav.begin() + pe, nav.begin() + table_end);
  for (int k = 0; k < 4; ++k) far_headers[0x3C + k] = uint8_t(moved_to >> (8 * k));
  std::vector<crafted::Bytes> files = {nav, far_headers, crafted::Bytes(far_headers.begin(), far_headers.end() - 30)};
  for (size_t length : {size_t(0x30), size_t(0x100), size_t(0x3FF), nav.size() / 2, nav.size() - 1})
    files.emplace_back(nav.begin(), nav.begin() + length);
  for (uint32_t seed = 1; seed <= 12; ++seed) {  // a byte of the headers or the section table changed
    crafted::Bytes changed = nav;
    changed[pe + (seed * 2654435761u) % (table_end - pe)] ^= uint8_t(seed * 37);
    files.push_back(changed);
  }
  const std::filesystem::path path = testing::TempDir() + "on_disk.gau";
  for (size_t i = 0; i < files.size(); ++i) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(files[i].data()), std::streamsize(files[i].size()));
    host::ModuleHost from_disk, from_memory;
    EXPECT_EQ(error_of([&] { from_disk.load(path.string()); }),
              error_of([&] { from_memory.load_bytes(path.string(), files[i]); }))
        << "file " << i;
  }
  std::filesystem::remove(path);
}

// Elements of a started, powered gauge moved far outside the face (every
// element after the root gets each of the field values) draw nothing: the
// picture is the face bitmap alone, and the drawing costs no more than the
// picture.
TEST(HostileElements, ElementsPlacedAtTheIntegerEdgesDrawNothing) {
  constexpr uint32_t far_right = 0x7FFFFFF0, far_left = 0x80000000;
  const std::vector<std::pair<uint32_t, uint32_t>> placements[] = {
      {{rec::element::x, far_right}},
      {{rec::element::x, far_left}},
      {{rec::element::y, far_right}},
      {{rec::element::x, far_right}, {rec::element::pivot_x, far_left}},
      {{rec::element::y, far_left}, {rec::element::pivot_y, far_right}},
  };
  for (const char* gauge : {"ki204", "ki229", "ampmeter"}) {
    host::ModuleHost host;
    host.load(test::module_path(gauge == std::string("ampmeter") ? "ampmeter" : "navrecv"));
    host.set_number(773, 1);
    host.start(gauge);
    host.frame(gauge);
    const std::vector<uint32_t> chain = host.chain(gauge);
    const host::Image face = host.bitmap(std::to_string(host.read_s32(chain[0] + rec::element::bitmap)))->image;
    for (const auto& fields : placements) {
      for (size_t i = 1; i < chain.size(); ++i)
        for (const auto& [offset, value] : fields) host.record_writer().element_field(chain[i], offset, value);
      EXPECT_EQ(host.render(gauge).pixels, face.pixels) << gauge << " field " << fields[0].first;
    }
  }
}

// String boxes as large as an integer holds, at the face's corner: the text
// is centred far away in them and nothing is drawn, without rasterising
// glyphs the size of the box.
TEST(HostileElements, HugeStringBoxesDrawNothingAndStayCheap) {
  host::ModuleHost host;
  host.load(test::module_path("navrecv"));
  host.set_number(773, 1);
  host.start("ki204");
  host.frame("ki204");
  std::vector<uint32_t> strings;
  for (uint32_t e : host.chain("ki204"))
    if (host.read_u32(e + rec::element::type) == rec::element_type::string) strings.push_back(e);
  ASSERT_FALSE(strings.empty());
  host::RecordWriter& writer = host.record_writer();
  for (uint32_t e : strings) writer.hidden(e, true);
  const host::Image without_text = host.render("ki204");
  for (uint32_t e : strings) {
    writer.hidden(e, false);
    writer.element_field(e, rec::element::x, 0);
    writer.element_field(e, rec::element::y, 0);
    writer.element_field(e, rec::string::box_width, 0x7FFFFFFF);
    writer.element_field(e, rec::string::box_height, 0x7FFFFFFF);
  }
  EXPECT_EQ(host.render("ki204").pixels, without_text.pixels);
  EXPECT_LT(peak_mib(), 400);
}

// Element i of a chain that string_chain builds.
constexpr uint32_t chain_element_size = 320;
constexpr uint32_t chain_first = host::Emulator::heap_base + host::Emulator::heap_size / 2;
constexpr uint32_t chain_element(uint32_t i) { return chain_first + chain_element_size * i; }

// Hangs a chain of `count` string elements, built in the unused top half of
// the host heap, after ki204's root; the last one's next list leads back to
// element `back` of them, or ends the chain when back is count.
void string_chain(host::ModuleHost& host, uint32_t count, uint32_t back) {
  host::RecordWriter& writer = host.record_writer();
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t e = chain_element(i);
    writer.element_field(e, rec::element::type, rec::element_type::string);
    writer.element_field(e, rec::element::gauge_header, host.gauge_header("ki204"));
    const bool last = i + 1 == count;
    if (last && back == count)
      writer.link(e, 0, 0);
    else  // the next list in the element's reserved words
      writer.link(e, e + rec::element::reserved, last ? chain_element(back) : e + chain_element_size);
    writer.element_field(e, rec::string::box_width, 20);
    writer.element_field(e, rec::string::box_height, 10);
    writer.element_field(e, rec::string::max_chars, 4);
  }
  writer.link(host.root_element("ki204"), chain_first - 4, chain_first);
}

// A chain of 4,000 string elements draws, and a callback that faults in the
// last one is reported by its chain index, which the host works out only
// then.
TEST(HostileElements, ALongChainDrawsAndNamesAFailingElementByIndex) {
  host::ModuleHost host;
  host.load(test::module_path("navrecv"));
  host.start("ki204");
  constexpr uint32_t count = 4000;
  string_chain(host, count, count);
  ASSERT_EQ(host.chain("ki204").size(), count + 1);
  (void)host.render("ki204");

  host.record_writer().element_field(chain_element(count - 1), rec::string::callback, 0x10);  // unmapped
  try {
    (void)host.render("ki204");
    ADD_FAILURE() << "the faulting callback went unreported";
  } catch (const host::HostError& e) {
    EXPECT_EQ(e.call(), "string callback of element 4000") << e.what();
    EXPECT_NE(e.reason().find("execution of unmapped memory"), std::string::npos) << e.what();
  }
}

// A chain whose last element leads back into it ends there, each element
// once, short or long.
TEST(HostileElements, AChainThatLeadsBackEndsAtTheRepeat) {
  const struct {
    uint32_t count, back;
  } rows[] = {{5, 2}, {5, 4}, {200, 150}, {200, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.count << " back to " << row.back);
    host::ModuleHost host;
    host.load(test::module_path("navrecv"));
    host.start("ki204");
    string_chain(host, row.count, row.back);
    const std::vector<uint32_t> chain = host.chain("ki204");
    ASSERT_EQ(chain.size(), row.count + 1);
    EXPECT_EQ(chain.back(), chain_element(row.count - 1));
    (void)host.render("ki204");
  }
}

// Slider offsets beyond the integer range go through the one conversion: NaN
// is no offset, and a huge or infinite one puts the bar as far off as any
// large offset does.
TEST(HostileElements, SliderOffsetsOutOfRangeConvertLikeAnyOther) {
  host::ModuleHost host;
  host.load(test::module_path("navrecv"));
  auto draw = [&](double deviation) {
    host.reload();
    for (uint32_t id : {773u}) host.set_number(id, 1);
    for (uint32_t id : {40u, 41u}) host.set_number(id, deviation);
    host.start("ki204");
    host.frame("ki204");
    return host.render("ki204").pixels;
  };
  const struct {
    double value, like;
  } cases[] = {{1e300, 1e7}, {-1e300, -1e7}, {INFINITY, 1e7}, {-INFINITY, -1e7}, {NAN, 0}};
  for (const auto& c : cases) EXPECT_EQ(draw(c.value), draw(c.like)) << c.value;
}

}  // namespace
