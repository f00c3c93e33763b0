#pragma once
// Base64 (RFC 4648, with padding), for pictures sent inside JSON answers.
#include <cstdint>
#include <string>
#include <vector>

namespace gaugehost {

std::string base64(const std::vector<uint8_t>& bytes);

}  // namespace gaugehost
