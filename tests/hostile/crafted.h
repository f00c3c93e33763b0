#pragma once
// Module files made to hurt the host, built byte by byte so that each shows
// one fault and nothing else. The tests load them from memory; make_hostile
// writes them out for the command-line tests.
#include <cstdint>
#include <string>
#include <vector>

namespace crafted {

using Bytes = std::vector<uint8_t>;

// A 33 KB DLL whose 4,000 bitmap resources all point at one 64 MiB range of
// its image.
Bytes resource_bomb();
// A 324 KB DLL with 3,000 import descriptors that share one list of 65,536
// imports.
Bytes import_bomb();
// An 8 MB DLL whose 96 sections all copy one 8 MiB range of the file to one
// place in its image.
Bytes section_bomb();
// A DLL of `count` one-page sections, code and data by turns.
Bytes page_sections(int count);
// A DLL of two one-page sections at RVA 0x1000 and 0x2000 with these
// characteristics (section flags), each holding `bytes` from its start;
// its image base is 0x10000000.
Bytes two_sections(const Bytes& bytes, uint32_t first, uint32_t second);
// A DLL without Linkage whose `count` bitmap resources all point at one
// 8-bit bitmap of width x height pixels.
Bytes shared_bitmaps(int count, int width, int height);

// The bytes of a file; throws std::runtime_error naming it.
Bytes read(const std::string& path);
// The module with `bits` bits flipped at positions drawn from `seed`.
Bytes bit_flipped(Bytes module, uint32_t seed, int bits);

// A new value for one 32-bit field of a module's image, by its RVA.
struct Patch {
  uint32_t rva;
  uint32_t value;
};
// Patches found by loading the module in the host: every element of the
// gauge's chain after the root moved to x = 0x7FFFFFF0 with its pivot 256
// pixels left of its bitmap (so that its turned picture lies wholly past
// the 32-bit range), or the root element made to name bitmap 9999, which
// the module lacks.
std::vector<Patch> far_elements(const Bytes& module, const std::string& gauge);
std::vector<Patch> missing_bitmap(const Bytes& module, const std::string& gauge);
// The module with the patches written into its file bytes.
Bytes patched(Bytes module, const std::vector<Patch>& patches);
// The module with the bitmap resource `name` given 4 bits per pixel, which
// the host cannot decode.
Bytes undecodable_bitmap(Bytes module, const std::string& name);

}  // namespace crafted
