// gaugehost list MODULE.gau | PANEL.toml: a module's gauges and their record
// versions; on a panel, each gauge placed, with its module, place and size.
#include <iostream>

#include "host/panel_file.h"
#include "tools/gaugehost/commands/commands.h"
#include "tools/gaugehost/common/cli.h"

namespace gaugehost {

int cmd_list(const Args& args) {
  if (args.size() != 1) throw UsageError("list needs exactly one MODULE.gau or PANEL.toml");
  if (host::is_panel_file(args[0])) {
    const auto panel = host::read_panel_file(args[0]);
    std::cout << "panel " << panel->width() << " x " << panel->height() << "\n";
    for (const host::Panel::Placed& p : panel->gauges()) {
      std::cout << p.gauge << "  version " << p.host->gauge_version(p.gauge) << "  " << p.module << "  at " << p.x
                << "," << p.y << "  " << p.width << " x " << p.height;
      if (p.width != p.face_width || p.height != p.face_height)
        std::cout << " (face " << p.face_width << " x " << p.face_height << ")";
      std::cout << "\n";
    }
    return 0;
  }
  host::ModuleHost host;
  host.load(args[0]);
  for (const auto& name : host.gauge_names()) std::cout << name << "  version " << host.gauge_version(name) << "\n";
  return 0;
}

}  // namespace gaugehost
