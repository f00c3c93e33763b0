#include "host/load/pe_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/base/hex.h"

namespace host::pe {
namespace {

// Bounds-checked little-endian reads over a byte buffer, or over the first
// bytes of a file, read as far as the reads reach. A read past the end sets
// the failed flag and yields 0, so a parser can read a whole record and
// check once.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  explicit Reader(const FileBytes& file) : file_(&file) {}
  bool failed() const { return failed_; }
  bool contains(uint64_t offset, uint64_t size) { return offset + size <= bytes_.size() || read_to(offset + size); }
  uint8_t u8(uint64_t offset) { return uint8_t(get(offset, 1)); }
  uint16_t u16(uint64_t offset) { return uint16_t(get(offset, 2)); }
  uint32_t u32(uint64_t offset) { return uint32_t(get(offset, 4)); }
  // A NUL-terminated byte string of at most max bytes.
  std::string cstring(uint64_t offset, size_t max = 512) {
    std::string text;
    for (size_t i = 0; i < max; ++i) {
      if (!contains(offset + i, 1)) {
        failed_ = true;
        return text;
      }
      char c = char(bytes_[offset + i]);
      if (c == 0) return text;
      text += c;
    }
    failed_ = true;  // unterminated
    return text;
  }

 private:
  uint64_t get(uint64_t offset, int size) {
    if (!contains(offset, size)) {
      failed_ = true;
      return 0;
    }
    uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes_[offset + i];
    return value;
  }
  // Reads the file on to at least `end`, at least doubling what is held, so
  // that reads moving forward cost few copies; false past the file's end.
  bool read_to(uint64_t end) {
    if (!file_ || end > file_->size()) return false;
    const uint64_t held = read_.size();
    const uint64_t target = std::min<uint64_t>(file_->size(), std::max<uint64_t>({end, 2 * held, 4096}));
    read_.resize(target);
    if (!file_->copy(held, target - held, read_.data() + held)) {
      read_.resize(held);
      return false;
    }
    bytes_ = read_;
    return true;
  }
  std::span<const uint8_t> bytes_;
  const FileBytes* file_ = nullptr;
  std::vector<uint8_t> read_;  // the file's first bytes, when reading a file
  bool failed_ = false;
};

// UTF-16LE code units to UTF-8.
std::string utf8(const std::vector<uint16_t>& units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

constexpr uint16_t machine_i386 = 0x14C;
// The COFF file header, after the "PE\0\0" signature.
namespace file_header {
constexpr uint32_t machine = 4;
constexpr uint32_t section_count = 6;
constexpr uint32_t optional_header_size = 20;
constexpr uint32_t characteristics = 22;
constexpr uint32_t optional_header = 24;  // where the optional header starts
}  // namespace file_header

// The PE32 optional header, by offset from its start.
namespace optional_header {
constexpr uint32_t magic = 0;
constexpr uint32_t entry_point = 16;
constexpr uint32_t image_base = 28;
constexpr uint32_t section_alignment = 32;
constexpr uint32_t size_of_image = 56;
constexpr uint32_t size_of_headers = 60;
constexpr uint32_t directory_count = 92;
constexpr uint32_t directories = 96;  // {rva, size} pairs, 8 bytes each
constexpr uint32_t directory_size = 8;
}  // namespace optional_header

// One entry of the section table.
namespace section_header {
constexpr uint32_t size = 40;
constexpr uint32_t name = 0;  // 8 bytes, NUL-padded
constexpr uint32_t virtual_size = 8;
constexpr uint32_t virtual_address = 12;
constexpr uint32_t raw_size = 16;
constexpr uint32_t raw_offset = 20;
constexpr uint32_t characteristics = 36;
}  // namespace section_header

constexpr uint16_t pe32_magic = 0x10B;
constexpr uint16_t file_dll = 0x2000;

constexpr int dir_export = 0;
constexpr int dir_import = 1;
constexpr int dir_resource = 2;
constexpr int dir_basereloc = 5;

}  // namespace

bool Image::parse(std::span<const uint8_t> file, std::string& error) { return parse(HeldBytes(file), error); }

bool Image::parse(const FileBytes& file, std::string& error) {
  *this = Image();
  Reader in(file);

  if (file.size() < 0x40 || in.u16(0) != 0x5A4D) {
    error = "no MZ signature";
    return false;
  }
  const uint32_t pe = in.u32(0x3C);
  if (!in.contains(pe, file_header::optional_header) || in.u32(pe) != 0x00004550) {
    error = "no PE signature";
    return false;
  }
  const uint16_t machine = in.u16(pe + file_header::machine);
  if (machine != machine_i386) {
    error = "machine is " + hex(machine, 1) + ", not i386 (0x14C)";
    return false;
  }
  const uint16_t section_count = in.u16(pe + file_header::section_count);
  const uint16_t optional_size = in.u16(pe + file_header::optional_header_size);
  characteristics_ = in.u16(pe + file_header::characteristics);
  const uint64_t opt = uint64_t(pe) + file_header::optional_header;
  if (optional_size < optional_header::directories || !in.contains(opt, optional_size)) {
    error = "optional header is truncated";
    return false;
  }
  const uint16_t magic = in.u16(opt + optional_header::magic);
  if (magic != pe32_magic) {
    error = "optional header magic is " + hex(magic, 1) + ", not PE32 (0x10B)";
    return false;
  }
  if (!(characteristics_ & file_dll)) {
    error = "not a DLL (the DLL characteristic is not set)";
    return false;
  }
  entry_point_rva_ = in.u32(opt + optional_header::entry_point);
  image_base_ = in.u32(opt + optional_header::image_base);
  section_alignment_ = in.u32(opt + optional_header::section_alignment);
  size_of_image_ = in.u32(opt + optional_header::size_of_image);
  const uint32_t size_of_headers = in.u32(opt + optional_header::size_of_headers);
  const uint32_t dir_count =
      std::min<uint32_t>(in.u32(opt + optional_header::directory_count),
                         (optional_size - optional_header::directories) / optional_header::directory_size);
  if (size_of_image_ == 0 || size_of_image_ > max_image_size) {
    error = "size of image " + hex(size_of_image_, 1) + " is out of range";
    return false;
  }
  if (image_base_ & 0xFFFF) {
    error = "image base " + hex(image_base_, 1) + " is not 64 KiB aligned";
    return false;
  }
  if (uint64_t(image_base_) + size_of_image_ > 0x100000000ull) {
    error = "image does not fit below 4 GiB";
    return false;
  }
  uint32_t dir_rva[16] = {}, dir_size[16] = {};
  for (uint32_t i = 0; i < dir_count && i < 16; ++i) {
    const uint64_t directory = opt + optional_header::directories + optional_header::directory_size * i;
    dir_rva[i] = in.u32(directory);
    dir_size[i] = in.u32(directory + 4);
  }

  // Sections, and the image as it lies in memory.
  memory_.assign(size_of_image_, 0);
  const uint64_t sections_at = opt + optional_size;
  if (section_count > max_sections) {
    error = std::to_string(section_count) + " sections, more than " + std::to_string(max_sections);
    return false;
  }
  if (!in.contains(sections_at, uint64_t(section_count) * section_header::size)) {
    error = "section table is truncated";
    return false;
  }
  const uint32_t header_bytes = uint32_t(std::min<uint64_t>({size_of_headers, file.size(), size_of_image_}));
  if (!file.copy(0, header_bytes, memory_.data())) {
    error = "headers cannot be read";
    return false;
  }
  for (uint16_t i = 0; i < section_count; ++i) {
    const uint64_t at = sections_at + uint64_t(section_header::size) * i;
    Section s;
    char name[9] = {};
    for (int k = 0; k < 8; ++k) name[k] = char(in.u8(at + section_header::name + k));
    s.name = name;
    s.virtual_size = in.u32(at + section_header::virtual_size);
    s.virtual_address = in.u32(at + section_header::virtual_address);
    s.raw_size = in.u32(at + section_header::raw_size);
    s.raw_offset = in.u32(at + section_header::raw_offset);
    s.characteristics = in.u32(at + section_header::characteristics);
    if (s.virtual_size == 0) s.virtual_size = s.raw_size;
    if (uint64_t(s.virtual_address) + s.virtual_size > size_of_image_) {
      error = "section " + s.name + " lies outside the image";
      return false;
    }
    // Sections follow each other in the image, as the Windows loader wants
    // them; so the bytes they copy add up to at most the image.
    if (!sections_.empty() && s.virtual_address < sections_.back().virtual_address + sections_.back().virtual_size) {
      error = "section " + s.name + " overlaps the section before it";
      return false;
    }
    const uint32_t copy = std::min(s.raw_size, s.virtual_size);
    if (copy > 0) {
      if (uint64_t(s.raw_offset) + copy > file.size() ||
          !file.copy(s.raw_offset, copy, memory_.data() + s.virtual_address)) {
        error = "section " + s.name + " is truncated in the file";
        return false;
      }
    }
    sections_.push_back(s);
  }

  // From here on everything is read by RVA from the image in memory.
  Reader mem(memory_);

  // Base relocations: blocks of (page RVA, block size, 16-bit entries).
  if (dir_size[dir_basereloc] > 0) {
    has_relocations_ = true;
    uint64_t at = dir_rva[dir_basereloc];
    const uint64_t end = at + dir_size[dir_basereloc];
    while (at + 8 <= end) {
      const uint32_t page = mem.u32(at);
      const uint32_t block = mem.u32(at + 4);
      if (block < 8 || at + block > end || mem.failed()) {
        error = "base relocation block at " + hex(uint32_t(at), 1) + " is malformed";
        return false;
      }
      for (uint32_t k = 8; k + 2 <= block; k += 2) {
        const uint16_t entry = mem.u16(at + k);
        const int type = entry >> 12;
        const uint32_t rva = page + (entry & 0xFFF);
        if (type == 0) continue;  // padding
        if (type != 3) {
          error = "unsupported base relocation type " + std::to_string(type);
          return false;
        }
        if (uint64_t(rva) + 4 > size_of_image_) {
          error = "base relocation at " + hex(rva, 1) + " lies outside the image";
          return false;
        }
        // Each relocation patches a word of its own, so an image has at most
        // one per four bytes.
        if (relocations_.size() >= size_of_image_ / 4) {
          error = "more base relocations than the image has words";
          return false;
        }
        relocations_.push_back(rva);
      }
      at += block;
    }
  }

  // Imports: one 20-byte descriptor per DLL, ended by a zero descriptor.
  // Each import has a slot of its own in the image, so the total is capped
  // by the image's words as well as by a count far above any gauge module's:
  // descriptors that share one long thunk list cannot multiply it.
  if (dir_size[dir_import] > 0) {
    const size_t import_limit = std::min<size_t>(max_imports, size_of_image_ / 4);
    for (uint64_t at = dir_rva[dir_import], descriptors = 0;; at += 20, ++descriptors) {
      const uint32_t lookup = mem.u32(at);
      const uint32_t name_rva = mem.u32(at + 12);
      const uint32_t iat = mem.u32(at + 16);
      if (mem.failed()) {
        error = "import directory is truncated";
        return false;
      }
      if (name_rva == 0 && iat == 0) break;
      if (descriptors == max_import_descriptors) {
        error = "import directory has more than " + std::to_string(max_import_descriptors) + " DLLs";
        return false;
      }
      const std::string dll = mem.cstring(name_rva);
      uint64_t thunks = lookup ? lookup : iat;
      for (uint32_t k = 0;; ++k) {
        const uint32_t entry = mem.u32(thunks + 4ull * k);
        if (mem.failed()) break;
        if (entry == 0) break;
        if (imports_.size() == import_limit) {
          error = "import directory names more than " + std::to_string(import_limit) + " functions";
          return false;
        }
        Import imp;
        imp.dll = dll;
        imp.iat_rva = iat + 4 * k;
        if (entry & 0x80000000u) {
          imp.by_ordinal = true;
          imp.ordinal = uint16_t(entry);
        } else {
          imp.ordinal = mem.u16(entry);  // the hint
          imp.name = mem.cstring(uint64_t(entry) + 2);
        }
        imports_.push_back(imp);
      }
      if (mem.failed()) {
        error = "import table of " + dll + " is malformed";
        return false;
      }
    }
  }

  // Exports.
  if (dir_size[dir_export] > 0) {
    const uint64_t at = dir_rva[dir_export];
    const uint32_t base = mem.u32(at + 16);
    const uint32_t function_count = mem.u32(at + 20);
    const uint32_t name_count = mem.u32(at + 24);
    const uint32_t functions = mem.u32(at + 28);
    const uint32_t names = mem.u32(at + 32);
    const uint32_t ordinals = mem.u32(at + 36);
    if (mem.failed() || function_count > 65536 || name_count > function_count) {
      error = "export directory is malformed";
      return false;
    }
    std::vector<bool> named(function_count, false);
    for (uint32_t i = 0; i < name_count; ++i) {
      Export e;
      const uint16_t index = mem.u16(ordinals + 2ull * i);
      e.name = mem.cstring(mem.u32(names + 4ull * i));
      if (index >= function_count) {
        error = "export " + e.name + " has an ordinal out of range";
        return false;
      }
      e.ordinal = uint16_t(base + index);
      e.rva = mem.u32(functions + 4ull * index);
      named[index] = true;
      exports_.push_back(e);
    }
    for (uint32_t i = 0; i < function_count; ++i) {
      const uint32_t rva = mem.u32(functions + 4ull * i);
      if (named[i] || rva == 0) continue;
      Export e;
      e.ordinal = uint16_t(base + i);
      e.rva = rva;
      exports_.push_back(e);
    }
    if (mem.failed()) {
      error = "export directory is malformed";
      return false;
    }
  }

  // Resources: a three-level tree (type, name or id, language) whose leaves
  // are data entries holding an RVA and a size. Every entry visited counts
  // against one budget, so directories shared or pointing back cannot make
  // the walk long; the resources keep views into the image, so entries
  // sharing one large range cost nothing each.
  if (dir_size[dir_resource] > 0) {
    const uint64_t root = dir_rva[dir_resource];
    int budget = max_resource_entries;
    auto entries = [&](uint64_t dir, auto&& visit) -> bool {
      const uint32_t count = uint32_t(mem.u16(dir + 12)) + mem.u16(dir + 14);
      for (uint32_t i = 0; i < count; ++i) {
        if (--budget < 0) {
          error = "resource directory has more than " + std::to_string(max_resource_entries) + " entries";
          return false;
        }
        if (mem.failed()) return false;
        const uint32_t name = mem.u32(dir + 16 + 8ull * i);
        const uint32_t target = mem.u32(dir + 16 + 8ull * i + 4);
        if (!visit(name, target)) return false;
      }
      return !mem.failed();
    };
    auto name_of = [&](uint32_t name, Resource& r) -> bool {
      if (name & 0x80000000u) {
        const uint64_t at = root + (name & 0x7FFFFFFFu);
        const uint16_t length = mem.u16(at);
        if (length > max_resource_name) {
          error = "resource name of " + std::to_string(length) + " characters is longer than " +
                  std::to_string(max_resource_name);
          return false;
        }
        std::vector<uint16_t> units;
        for (uint16_t k = 0; k < length; ++k) units.push_back(mem.u16(at + 2 + 2ull * k));
        r.name = utf8(units);
        r.numeric = false;
      } else {
        r.id = name & 0xFFFF;
        r.numeric = true;
        r.name = std::to_string(r.id);
      }
      return true;
    };
    const bool ok = entries(root, [&](uint32_t type_name, uint32_t type_target) {
      if (!(type_target & 0x80000000u)) return true;  // a leaf at type level: ignore
      if (type_name & 0x80000000u) return true;       // named types: none the host reads
      const uint32_t type = type_name;
      return entries(root + (type_target & 0x7FFFFFFFu), [&](uint32_t id_name, uint32_t id_target) {
        if (!(id_target & 0x80000000u)) return true;
        return entries(root + (id_target & 0x7FFFFFFFu), [&](uint32_t lang, uint32_t leaf) {
          if (leaf & 0x80000000u) return true;  // a deeper level: not a resource
          Resource r;
          r.type = type;
          if (!name_of(id_name, r)) return false;
          r.language = uint16_t(lang);
          const uint32_t data_rva = mem.u32(root + leaf);
          const uint32_t size = mem.u32(root + leaf + 4);
          if (mem.failed() || uint64_t(data_rva) + size > memory_.size()) {
            error = "resource " + r.name + " of type " + std::to_string(type) + " lies outside the image";
            return false;
          }
          r.rva = data_rva;
          r.size = size;
          resources_.push_back(std::move(r));
          return true;
        });
      });
    });
    if (!ok) {
      if (error.empty()) error = "resource directory is malformed";
      return false;
    }
  }
  return true;
}

uint32_t Image::export_rva(const std::string& name) const {
  for (const Export& e : exports_)
    if (e.name == name) return e.rva;
  return 0;
}

std::span<const uint8_t> Image::data(const Resource& resource) const {
  return std::span<const uint8_t>(memory_).subspan(resource.rva, resource.size);
}

std::vector<const Resource*> Image::resources_of_type(uint32_t type) const {
  std::vector<const Resource*> out;
  for (const Resource& r : resources_)
    if (r.type == type) out.push_back(&r);
  return out;
}

namespace {

// One block of a version resource: a length, a value length, a type (1 =
// text), a UTF-16 key, the value and child blocks, each aligned to 4 bytes.
struct VersionBlock {
  std::string key;
  uint64_t value_at = 0;
  uint32_t value_bytes = 0;
  bool text = false;
  uint64_t children_at = 0;
  uint64_t end = 0;
};

bool read_block(Reader& in, uint64_t at, uint64_t limit, VersionBlock& block) {
  const uint16_t length = in.u16(at);
  const uint16_t value_length = in.u16(at + 2);
  const uint16_t type = in.u16(at + 4);
  if (in.failed() || length < 6 || at + length > limit) return false;
  block.end = at + length;
  std::vector<uint16_t> key;
  uint64_t p = at + 6;
  for (;; p += 2) {
    if (p + 2 > block.end) return false;
    const uint16_t unit = in.u16(p);
    if (unit == 0) break;
    key.push_back(unit);
  }
  block.key = utf8(key);
  p = (p + 2 + 3) & ~uint64_t(3);
  block.text = type == 1;
  block.value_at = p;
  // Text values count UTF-16 units; binary values count bytes.
  block.value_bytes = std::min<uint64_t>(block.text ? 2u * value_length : value_length, block.end > p ? block.end - p : 0);
  block.children_at = (p + block.value_bytes + 3) & ~uint64_t(3);
  return true;
}

std::string read_text(Reader& in, uint64_t at, uint64_t end) {
  std::vector<uint16_t> units;
  for (uint64_t p = at; p + 2 <= end; p += 2) {
    const uint16_t unit = in.u16(p);
    if (unit == 0) break;
    units.push_back(unit);
  }
  return utf8(units);
}

}  // namespace

bool parse_version_info(std::span<const uint8_t> data, VersionInfo& info, std::string& error) {
  info = VersionInfo();
  Reader in(data);
  VersionBlock top;
  if (!read_block(in, 0, data.size(), top) || top.key != "VS_VERSION_INFO") {
    error = "no VS_VERSION_INFO block";
    return false;
  }
  if (top.value_bytes >= 52) {
    if (in.u32(top.value_at) != 0xFEEF04BD) {
      error = "fixed file information has a wrong signature";
      return false;
    }
    const uint32_t file_ms = in.u32(top.value_at + 8), file_ls = in.u32(top.value_at + 12);
    const uint32_t product_ms = in.u32(top.value_at + 16), product_ls = in.u32(top.value_at + 20);
    info.file_version = {uint16_t(file_ms >> 16), uint16_t(file_ms), uint16_t(file_ls >> 16), uint16_t(file_ls)};
    info.product_version = {uint16_t(product_ms >> 16), uint16_t(product_ms), uint16_t(product_ls >> 16),
                            uint16_t(product_ls)};
  }
  // Children: StringFileInfo -> string tables (one per language) -> strings.
  for (uint64_t at = top.children_at; at + 6 <= top.end;) {
    VersionBlock child;
    if (!read_block(in, at, top.end, child)) {
      error = "malformed block in the version resource";
      return false;
    }
    if (child.key == "StringFileInfo") {
      for (uint64_t t = child.children_at; t + 6 <= child.end;) {
        VersionBlock table;
        if (!read_block(in, t, child.end, table)) {
          error = "malformed string table in the version resource";
          return false;
        }
        for (uint64_t s = table.children_at; s + 6 <= table.end;) {
          VersionBlock str;
          if (!read_block(in, s, table.end, str)) {
            error = "malformed string in the version resource";
            return false;
          }
          if (!info.strings.count(str.key)) info.strings[str.key] = read_text(in, str.value_at, str.end);
          s = (str.end + 3) & ~uint64_t(3);
        }
        t = (table.end + 3) & ~uint64_t(3);
      }
    }
    at = (child.end + 3) & ~uint64_t(3);
  }
  return true;
}

}  // namespace host::pe
