#pragma once
// Doubles as text that reads back as the same double: in steps and in
// command lines.
#include <string>

namespace host {

// The shortest decimal text that reads back (parse_number) as the same
// double, -0 included; "nan", "inf" and "-inf" for the values that have no
// decimal form.
std::string number_text(double value);

}  // namespace host
