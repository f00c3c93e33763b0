// gaugehost hello MODULE.gau GAUGE: the gauge's face size, as the example
// of a command added as one file and one row.
#include <iostream>

#include "host/module_host.h"
#include "tools/gaugehost/commands/commands.h"

namespace gaugehost {

int cmd_hello(Invocation& in) {
  const auto [width, height] = in.host().face_size(in.gauge());
  std::cout << in.gauge() << ": " << width << " x " << height << "\n";
  return 0;
}

}  // namespace gaugehost
