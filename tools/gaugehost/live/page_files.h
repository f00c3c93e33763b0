#pragma once
// The live bench's page (tools/gaugehost/page), built into the tool so that
// `gaugehost serve` needs no files beside it and fetches nothing.
#include <cstddef>
#include <span>

namespace gaugehost {

struct PageFile {
  const char* path;  // "/index.html"
  const char* type;  // its Content-Type
  const unsigned char* data;
  size_t size;
};

std::span<const PageFile> page_files();

}  // namespace gaugehost
