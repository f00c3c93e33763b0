#include "tools/gaugehost/live/base64.h"

namespace gaugehost {

std::string base64(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Written in place: a picture is tens of kilobytes, sent many times a second.
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  char* o = out.data();
  for (size_t i = 0; i < bytes.size(); i += 3, o += 4) {
    const uint32_t n = uint32_t(bytes[i]) << 16 | (i + 1 < bytes.size() ? uint32_t(bytes[i + 1]) << 8 : 0) |
                       (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    o[0] = digits[n >> 18 & 63];
    o[1] = digits[n >> 12 & 63];
    if (i + 1 < bytes.size()) o[2] = digits[n >> 6 & 63];
    if (i + 2 < bytes.size()) o[3] = digits[n & 63];
  }
  return out;
}

}  // namespace gaugehost
