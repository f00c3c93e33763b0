/*
 * Builds the message by plain concatenation, keeping the names in the caller's order.
 */
#include "host/base/no_gauge.h"

namespace host {

std::string no_gauge(const std::string& name, const std::vector<std::string>& names, const std::string& where,
                     const std::string& heading) {
  std::string line = "no gauge \"" + name + "\"" + where + " (" + heading + ":";
  // Each name brings its own leading space, so an empty list gives "(it has:)".
  for (const std::string& n : names) line += " " + n;
  return line + ")";
}

}  // namespace host
