#pragma once
// Reading a 32-bit Windows DLL (PE32) from its file bytes: headers, sections,
// base relocations, imports, exports and the resources the host needs
// (bitmaps and the version resource). Nothing here executes or maps anything;
// the emulator places the sections in guest memory.
#include <algorithm>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace host::pe {

// Section characteristics the loader turns into page protections.
constexpr uint32_t section_execute = 0x20000000;
constexpr uint32_t section_read = 0x40000000;
constexpr uint32_t section_write = 0x80000000;

// Resource types the host reads.
constexpr uint32_t rt_bitmap = 2;
constexpr uint32_t rt_version = 16;

struct Section {
  std::string name;
  uint32_t virtual_address = 0;  // RVA
  uint32_t virtual_size = 0;     // bytes in memory (at least the raw size if the header says 0)
  uint32_t raw_offset = 0;       // file offset of the raw data
  uint32_t raw_size = 0;         // bytes of raw data in the file
  uint32_t characteristics = 0;
};

// One function a DLL imports. by_ordinal imports have no name.
struct Import {
  std::string dll;
  std::string name;
  uint16_t ordinal = 0;
  bool by_ordinal = false;
  uint32_t iat_rva = 0;  // the 32-bit slot the loader fills with the function's address
};

struct Export {
  std::string name;  // empty for exports by ordinal only
  uint16_t ordinal = 0;
  uint32_t rva = 0;
};

// One leaf of the resource tree: type / name-or-id / language.
struct Resource {
  uint32_t type = 0;
  std::string name;  // decimal text of a numeric id ("4096"), else the name
  bool numeric = false;
  uint32_t id = 0;   // the numeric id when numeric
  uint16_t language = 0;
  // Where its data lies in the image (Image::data gives the bytes): a view,
  // never a copy, so that entries sharing one range cost nothing each.
  uint32_t rva = 0;
  uint32_t size = 0;
};

// The parts of a version resource the host reports.
struct VersionInfo {
  std::vector<uint16_t> file_version;     // major, minor, build, revision
  std::vector<uint16_t> product_version;  // major, minor, build, revision
  std::map<std::string, std::string> strings;  // "FileDescription" -> "..." (all string tables merged)
};

// A module file as parse reads it: its size and copies of ranges of its
// bytes, so that a file on disk is read where it is needed, its sections
// straight into their place in the image.
class FileBytes {
 public:
  virtual ~FileBytes() = default;
  virtual uint64_t size() const = 0;
  // Copies count bytes from offset, which lie within size(), into out;
  // false if they cannot be read.
  virtual bool copy(uint64_t offset, uint64_t count, uint8_t* out) const = 0;
};

// A file held in memory.
class HeldBytes : public FileBytes {
 public:
  explicit HeldBytes(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  bool copy(uint64_t offset, uint64_t count, uint8_t* out) const override {
    std::copy_n(bytes_.begin() + offset, count, out);
    return true;
  }

 private:
  std::span<const uint8_t> bytes_;
};

class Image {
 public:
  // Parses a whole file. On failure returns false and sets error to one
  // phrase saying what is wrong ("no MZ signature", "machine is 0x8664, not
  // i386 (0x14c)", ...), without the file name. What the parse keeps is
  // bounded by the image size: the image itself (at most max_image_size),
  // at most one import and one relocation per word of it, and at most
  // max_resource_entries resource directory entries.
  bool parse(std::span<const uint8_t> file, std::string& error);
  bool parse(const FileBytes& file, std::string& error);

  static constexpr uint32_t max_image_size = 64u << 20;  // far above any gauge module
  // The Windows loaders of the simulator's time took at most 96 sections.
  // Each run of pages with one protection becomes a region of the emulator,
  // which slows with every region (a second for a thousand) and aborts past
  // a few thousand.
  static constexpr uint16_t max_sections = 96;
  static constexpr uint32_t max_import_descriptors = 256;
  static constexpr uint32_t max_imports = 4096;
  static constexpr int max_resource_entries = 4096;
  static constexpr uint32_t max_resource_name = 256;  // UTF-16 units

  uint32_t image_base() const { return image_base_; }
  uint32_t size_of_image() const { return size_of_image_; }
  uint32_t entry_point_rva() const { return entry_point_rva_; }  // 0 = none
  uint32_t section_alignment() const { return section_alignment_; }
  uint16_t characteristics() const { return characteristics_; }

  const std::vector<Section>& sections() const { return sections_; }
  // RVAs of the 32-bit words to adjust when the image is not at its preferred base.
  const std::vector<uint32_t>& relocations() const { return relocations_; }
  bool has_relocations() const { return has_relocations_; }
  const std::vector<Import>& imports() const { return imports_; }
  const std::vector<Export>& exports() const { return exports_; }
  const std::vector<Resource>& resources() const { return resources_; }

  // The image as it lies in memory at its preferred base: size_of_image
  // bytes, headers and section data in place, the rest zero. Relocations are
  // not applied.
  const std::vector<uint8_t>& memory() const { return memory_; }

  // RVA of the named export, 0 if there is none.
  uint32_t export_rva(const std::string& name) const;
  // The resources of one type, in directory order.
  std::vector<const Resource*> resources_of_type(uint32_t type) const;
  // The bytes of a resource of this image.
  std::span<const uint8_t> data(const Resource& resource) const;

 private:
  uint32_t image_base_ = 0;
  uint32_t size_of_image_ = 0;
  uint32_t entry_point_rva_ = 0;
  uint32_t section_alignment_ = 0;
  uint16_t characteristics_ = 0;
  bool has_relocations_ = false;
  std::vector<Section> sections_;
  std::vector<uint32_t> relocations_;
  std::vector<Import> imports_;
  std::vector<Export> exports_;
  std::vector<Resource> resources_;
  std::vector<uint8_t> memory_;
};

// Parses the data of a version resource (a VS_VERSIONINFO block). Returns
// false with a phrase in error if the block is malformed.
bool parse_version_info(std::span<const uint8_t> data, VersionInfo& info, std::string& error);

}  // namespace host::pe
