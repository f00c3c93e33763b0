#pragma once
// Words for a command line a person pastes into a POSIX shell.
#include <string>

namespace gaugehost {

// The word as the shell will pass it on unchanged: as it stands if it holds
// only characters the shell leaves alone, otherwise in single quotes (a
// quote inside becomes '\''). Bytes outside ASCII are quoted and kept as
// they are, so a UTF-8 file name reaches the program byte for byte.
std::string shell_word(const std::string& word);

}  // namespace gaugehost
