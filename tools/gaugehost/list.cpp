// gaugehost list MODULE.gau: the module's gauges and their record versions.
#include <iostream>

#include "tools/gaugehost/cli.h"

namespace gaugehost {

int run_list(const Args& args) {
  if (args.size() != 1) throw UsageError("list needs exactly one MODULE.gau");
  host::PanelHost host;
  host.load(args[0]);
  for (const auto& name : host.gauge_names()) std::cout << name << "  version " << host.gauge_version(name) << "\n";
  return 0;
}

}  // namespace gaugehost
