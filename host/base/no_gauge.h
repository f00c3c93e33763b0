#pragma once
// The error line for a gauge name that names none: every place that looks a
// gauge up by name (a module, a panel, a steps file, the tool's command
// line) says it in these words, with the names it could have been.
#include <string>
#include <vector>

namespace host {

// no gauge "NAME"WHERE (HEADING: A B C): `where` says where it was looked
// for (" on the panel", " in FILE", or nothing), `heading` what the names
// after it are ("it has", "there are").
std::string no_gauge(const std::string& name, const std::vector<std::string>& names, const std::string& where = "",
                     const std::string& heading = "it has");

}  // namespace host
