// artwork <root>: draws every module's bitmaps and writes them as
// <root>/<module>/<file>.bmp.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "art.h"

namespace {

// Pairs each output directory with the function that draws its bitmaps. main walks the table in
// order, and the first failed write ends the run with status 1, leaving the files already written
// in place.
const art::Module kModules[] = {
    {"ampmeter", art::ampmeter_artwork},
    {"navrecv", art::navrecv_artwork},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output-root>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  try {
    for (const art::Module& module : kModules) {
      const std::filesystem::path dir = root / module.name;
      std::filesystem::create_directories(dir);
      for (const art::Artwork& artwork : module.draw()) {
        // The image is a variant, so the generic lambda picks the encode_bmp overload for
        // whichever image type the artwork holds.
        const std::vector<uint8_t> bytes = std::visit([](const auto& image) { return art::encode_bmp(image); }, artwork.image);
        const std::string path = (dir / artwork.file).string();
        if (!art::write_file(path, bytes)) {
          std::fprintf(stderr, "artwork: cannot write %s\n", path.c_str());
          return 1;
        }
        std::printf("%s\n", path.c_str());
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "artwork: %s\n", e.what());
    return 1;
  }
  return 0;
}
