/*
 * Makes one word fit to paste into a POSIX shell command.
 */
#include "tools/gaugehost/common/shell_word.h"

#include <algorithm>
#include <string_view>

namespace gaugehost {

std::string shell_word(const std::string& word) {
  // An empty word counts as not plain and comes out as '', since bare it would vanish from the
  // command line.
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    const bool ascii_alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return ascii_alnum || std::string_view("-_./,=+").find(c) != std::string_view::npos;
  });
  if (plain) return word;
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace gaugehost
