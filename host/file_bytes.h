#pragma once
// Reading the whole of a file a user names (a panel's background picture,
// the font of string elements) for a parser that reads from memory.
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// The file's bytes. Only a regular file is read (not /dev/zero or a pipe,
// which have no end or block), and only one of at most max_bytes. Throws
// HostError "cannot open NAME PATH: ..." or "cannot read NAME PATH: ..."
// otherwise, NAME being `name` ("the font"), or nothing if it is empty.
std::vector<unsigned char> read_file_bytes(const std::string& path, uint64_t max_bytes, const std::string& name = "");

}  // namespace host
