// make_hostile OUT_DIR MODULE_DIR: writes the crafted module files of
// crafted.h into OUT_DIR, for the command-line tests:
//   resource_bomb.gau, import_bomb.gau,
//   section_bomb.gau, page_sections.gau     crafted from nothing
//   far_elements.gau                        navrecv.gau, every ki229 element after the root at x = 0x7FFFFFF0,
//                                           its pivot 256 pixels left of its bitmap
//   missing_bitmap.gau                      navrecv.gau, the ki204 face names bitmap 9999
//   undecodable_bitmap.gau                  ampmeter.gau, its face bitmap at 4 bits per pixel
//   truncated.gau                           the first half of navrecv.gau
//   flipped_NN.gau                          ampmeter.gau with 16 bits flipped, 20 seeds
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "tests/hostile/crafted.h"

namespace {

void write(const std::string& path, const crafted::Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_hostile OUT_DIR MODULE_DIR\n");
    return 2;
  }
  const std::string out = argv[1], modules = argv[2];
  try {
    const crafted::Bytes nav = crafted::read(modules + "/navrecv.gau");
    const crafted::Bytes amp = crafted::read(modules + "/ampmeter.gau");
    write(out + "/resource_bomb.gau", crafted::resource_bomb());
    write(out + "/import_bomb.gau", crafted::import_bomb());
    write(out + "/section_bomb.gau", crafted::section_bomb());
    write(out + "/page_sections.gau", crafted::page_sections(16000));
    write(out + "/far_elements.gau", crafted::patched(nav, crafted::far_elements(nav, "ki229")));
    write(out + "/missing_bitmap.gau", crafted::patched(nav, crafted::missing_bitmap(nav, "ki204")));
    write(out + "/undecodable_bitmap.gau", crafted::undecodable_bitmap(amp, "4096"));
    write(out + "/truncated.gau", crafted::Bytes(nav.begin(), nav.begin() + nav.size() / 2));
    for (uint32_t seed = 1; seed <= 20; ++seed) {
      char name[32];
      std::snprintf(name, sizeof name, "/flipped_%02u.gau", seed);
      write(out + name, crafted::bit_flipped(amp, seed, 16));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_hostile: %s\n", e.what());
    return 1;
  }
  return 0;
}
