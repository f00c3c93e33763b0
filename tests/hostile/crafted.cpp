#include "tests/hostile/crafted.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "host/module_host.h"
#include "host/load/pe_image.h"
#include "host/records/record_offsets.h"

namespace crafted {
namespace {

namespace rec = host::records;

constexpr uint32_t image_base = 0x10000000;
// Equals the section alignment that dll writes, so page_sections and two_sections also use it as
// the step from one page to the next.
constexpr uint32_t section_rva = 0x1000;
constexpr int directory_import = 1;
constexpr int directory_resource = 2;
constexpr int directory_debug = 6;  // one the host never reads

// Little-endian, as PE fields are: 0x5A4D is stored as 4D 5A, the letters MZ. The field must
// already lie inside b, since nothing here grows it.
void put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Works for any non-zero `to`, not just powers of two: 0x160 to 0x200 gives 0x200, and an exact
// multiple stays as it is.
uint32_t round_up(size_t value, uint32_t to) { return uint32_t((value + to - 1) / to * to); }

// One entry of a section table.
struct SectionEntry {
  // There is no file position here, because dll gives every section the same one.
  uint32_t rva, virtual_size, characteristics;
};
constexpr uint32_t data_section = 0xC0000040;  // initialised data, read, write
constexpr uint32_t code_section = 0x60000020;  // code, read, execute

// A PE32 DLL: the headers, then `data`, which every section in `sections`
// copies into the image of size_of_image bytes (zeros past it); data
// directory `directory` covers the data at RVA 0x1000.
Bytes dll(const Bytes& data, uint32_t size_of_image, int directory, const std::vector<SectionEntry>& sections) {
  // The section table follows the optional header: 0x44 + 20 + 0xE0 = 0x138. One 40-byte entry
  // ends at 0x160, so the headers take 0x200 bytes; more sections push the data further back.
  const size_t table = 0x138;
  const uint32_t header_bytes = round_up(table + 40 * sections.size(), 0x200);
  Bytes file(header_bytes + data.size(), 0);
  put16(file, 0, 0x5A4D);  // MZ
  put32(file, 0x3C, 0x40);
  put32(file, 0x40, 0x4550);  // PE
  const size_t coff = 0x44;
  put16(file, coff, 0x14C);  // i386
  // A 16-bit field, so at most 65,535 sections can be described.
  put16(file, coff + 2, uint16_t(sections.size()));
  put16(file, coff + 16, 0xE0);
  put16(file, coff + 18, 0x2102);  // DLL, 32-bit, executable
  const size_t opt = coff + 20;
  put16(file, opt, 0x10B);  // PE32
  put32(file, opt + 28, image_base);
  put32(file, opt + 32, 0x1000);
  put32(file, opt + 36, 0x200);
  put32(file, opt + 56, size_of_image);
  put32(file, opt + 60, header_bytes);
  put16(file, opt + 68, 2);  // Windows GUI
  put32(file, opt + 92, 16);
  // Data directories start at offset 96 of the optional header, 8 bytes each: the RVA, then the
  // size.
  put32(file, opt + 96 + 8 * directory, section_rva);
  put32(file, opt + 100 + 8 * directory, uint32_t(data.size()));
  for (size_t i = 0; i < sections.size(); ++i) {
    const size_t entry = table + 40 * i;
    std::copy_n(".data", 5, file.begin() + entry);
    put32(file, entry + 8, sections[i].virtual_size);
    put32(file, entry + 12, sections[i].rva);
    // Raw size and raw offset are the same for every section, so the file holds the data once
    // however many sections copy it.
    put32(file, entry + 16, uint32_t(data.size()));
    put32(file, entry + 20, header_bytes);
    put32(file, entry + 36, sections[i].characteristics);
  }
  std::copy(data.begin(), data.end(), file.begin() + header_bytes);
  return file;
}

// The same with one data section at RVA 0x1000 reaching the image's end.
Bytes dll(const Bytes& data, uint32_t size_of_image, int directory) {
  return dll(data, size_of_image, directory, {{section_rva, size_of_image - section_rva, data_section}});
}

// A resource directory at the start of a section: one type (bitmap) with
// `count` numeric ids 1..count, all sharing one language directory and one
// data entry for data_size bytes at data_rva. `extra` bytes follow it.
Bytes shared_resources(int count, uint32_t data_rva, uint32_t data_size, size_t extra) {
  // Offsets from the start of the directory: a 16-byte header and one 8-byte entry put the ids at
  // 24. With count 4000 the languages start at 32040 and the data entry at 32064.
  const uint32_t ids = 24, languages = ids + 16 + 8 * uint32_t(count), entry = languages + 24;
  Bytes dir(entry + 16 + extra, 0);
  put16(dir, 14, 1);
  put32(dir, 16, 2);  // RT_BITMAP
  // The high bit marks an offset to a further directory; the language's entry below leaves it
  // clear because it leads to the data entry.
  put32(dir, 20, 0x80000000u | ids);
  put16(dir, ids + 14, uint16_t(count));
  for (int i = 0; i < count; ++i) {
    put32(dir, ids + 16 + 8 * i, uint32_t(i + 1));
    put32(dir, ids + 20 + 8 * i, 0x80000000u | languages);
  }
  put16(dir, languages + 14, 1);
  put32(dir, languages + 16, 1033);
  put32(dir, languages + 20, entry);
  // Unlike the offsets above, this is an RVA in the image.
  put32(dir, entry, data_rva);
  put32(dir, entry + 4, data_size);
  return dir;
}

// The file offset of an RVA inside a section's raw data.
size_t file_offset(const host::pe::Image& image, uint32_t rva, uint32_t size) {
  // Only raw bytes count: an RVA in the zero-filled tail of a section has no place in the file and
  // ends in the throw. The sums are 64-bit so that an RVA near 2^32 cannot wrap round into a
  // section.
  for (const host::pe::Section& s : image.sections())
    if (rva >= s.virtual_address && uint64_t(rva) + size <= uint64_t(s.virtual_address) + s.raw_size)
      return s.raw_offset + (rva - s.virtual_address);
  throw std::runtime_error("RVA " + std::to_string(rva) + " is not in the file");
}

host::pe::Image parse(const Bytes& module) {
  host::pe::Image image;
  std::string error;
  if (!image.parse(module, error)) throw std::runtime_error("not a module: " + error);
  return image;
}

// The RVA of a host address of a module loaded in `host`.
uint32_t rva_of(const host::ModuleHost& host, const host::pe::Image& image, uint32_t address) {
  // Linkage's address less its RVA is the base the module was loaded at. With Linkage at
  // 0x10005000 and RVA 0x5000, address 0x10006010 gives 0x6010.
  return address - (host.export_address("Linkage") - image.export_rva("Linkage"));
}

}  // namespace

Bytes resource_bomb() {
  constexpr uint32_t size_of_image = 64u << 20;
  // Past the end of the raw data, so the shared range is all zeros and adds nothing to the file.
  // Copied once per resource, it would come to about 250 GiB.
  constexpr uint32_t data_rva = 0x10000;
  return dll(shared_resources(4000, data_rva, size_of_image - data_rva, 0), size_of_image, directory_resource);
}

Bytes import_bomb() {
  constexpr uint32_t descriptors = 3000, imports = 65536;
  // The extra descriptor stays zero and ends the list, as the extra thunk does below. Each name
  // gets 12 bytes, which leaves room for its closing zero and, for the import, the 2-byte hint
  // before it.
  const uint32_t dll_name = (descriptors + 1) * 20, hint_name = dll_name + 12, thunks = hint_name + 12;
  Bytes section(thunks + 4 * (imports + 1), 0);
  for (uint32_t d = 0; d < descriptors; ++d) {
    put32(section, 20 * d, section_rva + thunks);       // lookup list
    put32(section, 20 * d + 12, section_rva + dll_name);
    put32(section, 20 * d + 16, section_rva + thunks);  // address list: the same
  }
  std::copy_n("USER32.dll", 10, section.begin() + dll_name);
  std::copy_n("wsprintfA", 9, section.begin() + hint_name + 2);
  // Every thunk names the same function; walked once per descriptor, the list yields 3,000 x
  // 65,536 = 196,608,000 imports.
  for (uint32_t i = 0; i < imports; ++i) put32(section, thunks + 4 * i, section_rva + hint_name);
  return dll(section, section_rva + round_up(section.size(), 0x1000), directory_import);
}

// Loading every section in turn copies 96 x 8 MiB = 768 MiB.
Bytes section_bomb() {
  const Bytes data(8u << 20, 0x90);
  const uint32_t size_of_image = section_rva + uint32_t(data.size());
  return dll(data, size_of_image, directory_resource,
             std::vector<SectionEntry>(96, {section_rva, uint32_t(data.size()), data_section}));
}

// Neighbouring pages always differ in their flags. With count 2, code lies at 0x1000, data at
// 0x2000, and the image ends at 0x3000. The sections have no raw data, so the file is headers
// alone.
Bytes page_sections(int count) {
  std::vector<SectionEntry> sections;
  for (int i = 0; i < count; ++i)
    sections.push_back({section_rva * uint32_t(i + 1), 0x1000, i % 2 ? data_section : code_section});
  return dll({}, section_rva * uint32_t(count + 1), directory_resource, sections);
}

// The directory entry has to cover the data, so it is one the host ignores; as imports or
// resources, the caller's bytes would be parsed as tables.
Bytes two_sections(const Bytes& bytes, uint32_t first, uint32_t second) {
  return dll(bytes, section_rva * 3, directory_debug, {{section_rva, 0x1000, first}, {section_rva * 2, 0x1000, second}});
}

Bytes shared_bitmaps(int count, int width, int height) {
  // The bitmap's header and (black) palette follow the directory; its pixels
  // are the zeros of the image past the raw data.
  const uint32_t row = round_up(size_t(width), 4);
  // 40 bytes of header, 256 palette colours of 4 bytes, then rows padded to 4 bytes: 5 x 2 pixels
  // take 1064 + 2 x 8 = 1080.
  const uint32_t bitmap_size = 40 + 1024 + row * uint32_t(height);
  // The data entry is left at zero here, because the bitmap's place is known only from the
  // finished size; it is filled in below.
  Bytes section = shared_resources(count, 0, 0, 40 + 1024);
  const uint32_t bitmap_at = uint32_t(section.size()) - (40 + 1024);
  const uint32_t entry = uint32_t(section.size()) - (40 + 1024) - 16;
  put32(section, entry, section_rva + bitmap_at);
  put32(section, entry + 4, bitmap_size);
  put32(section, bitmap_at, 40);
  put32(section, bitmap_at + 4, uint32_t(width));
  put32(section, bitmap_at + 8, uint32_t(height));
  put16(section, bitmap_at + 12, 1);
  put16(section, bitmap_at + 14, 8);
  return dll(section, section_rva + round_up(bitmap_at + bitmap_size, 0x1000), directory_resource);
}

Bytes read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes bit_flipped(Bytes module, uint32_t seed, int bits) {
  uint32_t state = seed;
  for (int i = 0; i < bits; ++i) {
    state = state * 1664525u + 1013904223u;
    // Scales the 32-bit state to a bit position below size x 8. For 1,000 bytes and seed 1 the
    // first state is 1015568748, which gives bit 1891: byte 236, bit 3. A position drawn twice is
    // flipped back. The module must not be empty.
    const uint64_t bit = (uint64_t(state) * module.size() * 8) >> 32;
    module[bit / 8] ^= uint8_t(1u << (bit % 8));
  }
  return module;
}

std::vector<Patch> far_elements(const Bytes& module, const std::string& gauge) {
  const host::pe::Image image = parse(module);
  host::ModuleHost host;
  host.load_bytes(gauge, module);
  const std::vector<uint32_t> chain = host.chain(gauge);
  std::vector<Patch> patches;
  // Starts at 1 to leave the root in place; a gauge with no other element yields no patches.
  for (size_t i = 1; i < chain.size(); ++i) {
    patches.push_back({rva_of(host, image, chain[i] + rec::element::x), 0x7FFFFFF0});
    patches.push_back({rva_of(host, image, chain[i] + rec::element::pivot_x), uint32_t(-256)});
  }
  return patches;
}

std::vector<Patch> missing_bitmap(const Bytes& module, const std::string& gauge) {
  const host::pe::Image image = parse(module);
  host::ModuleHost host;
  host.load_bytes(gauge, module);
  return {{rva_of(host, image, host.root_element(gauge) + rec::element::bitmap), 9999}};
}

Bytes patched(Bytes module, const std::vector<Patch>& patches) {
  // Parsed once, before any write. A patch whose four bytes are not all in the file throws, and of
  // two patches to one RVA the later wins.
  const host::pe::Image image = parse(module);
  for (const Patch& p : patches) put32(module, file_offset(image, p.rva, 4), p.value);
  return module;
}

Bytes undecodable_bitmap(Bytes module, const std::string& name) {
  const host::pe::Image image = parse(module);
  for (const host::pe::Resource* r : image.resources_of_type(host::pe::rt_bitmap)) {
    if (r->name != name) continue;
    // Bits per pixel is the 16-bit field at offset 14 of the bitmap header, so asking for 16 bytes
    // makes sure that the whole field is in the file.
    put16(module, file_offset(image, r->rva, 16) + 14, 4);
    return module;
  }
  throw std::runtime_error("no bitmap " + name);
}

}  // namespace crafted
