#pragma once
// Text from a user's file or command line, made safe to quote in an error
// line: one line of printable characters, whatever bytes it held.
#include <string>
#include <string_view>

namespace host {

// The text with every byte that is not part of a printable UTF-8 character
// written as \xNN, and every character that prints nothing or moves the
// text (control characters, the byte order mark, zero-width and direction
// marks, line separators) as \uNNNN; cut to at most `max_bytes` of the
// text, with "..." after it if it was longer (a quoted line of a file).
// Printable text, and text it returned, comes back as it is.
std::string printable(std::string_view text, size_t max_bytes = std::string_view::npos);

}  // namespace host
