#pragma once
// Doubles as text for a command line that gaugehost reads back.
#include <string>

namespace gaugehost {

// The shortest decimal text that reads back (parse_number) as the same
// double, -0 included; "nan", "inf" and "-inf" for the values that have no
// decimal form.
std::string number_text(double value);

}  // namespace gaugehost
