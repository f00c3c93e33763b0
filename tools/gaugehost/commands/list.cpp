// gaugehost list MODULE.gau | PANEL.toml: a module's gauges and their record
// versions; on a panel, each gauge placed, with its module, place and size,
// and its feed: where it listens and sends, and each field's rule. What a
// file gives (paths, names) is printed as host/base/printable.h makes it:
// a panel file cannot put terminal codes on the screen.
#include <iostream>

#include "host/base/number_text.h"
#include "host/base/printable.h"
#include "host/panel/panel_file.h"
#include "tools/gaugehost/commands/commands.h"

namespace gaugehost {
namespace {

std::string rule(const host::FeedField& f) {
  switch (f.rule) {
    case host::FeedField::Rule::linear:
      return "* " + host::number_text(f.scale) + " + " + host::number_text(f.offset);
    case host::FeedField::Rule::threshold:
      return "1 at " + host::number_text(f.threshold) + " or more, else 0";
    case host::FeedField::Rule::table:
      return "table of " + std::to_string(f.table.size()) + " points, " + host::number_text(f.table.front().first) +
             " to " + host::number_text(f.table.back().first);
  }
  return "";
}

void list_feed(const host::FeedConfig& feed) {
  std::cout << "feed " << host::printable(feed.protocol) << "  listens on " << host::printable(feed.listen.text())
            << "  from";
  for (const std::string& a : feed.from) std::cout << " " << host::printable(a);
  if (feed.send_to) {
    std::cout << "  sends";
    for (uint32_t id : feed.send) std::cout << " " << id;
    std::cout << " to " << host::printable(feed.send_to->text());
  }
  std::cout << "\n";
  for (size_t i = 0; i < feed.fields.size(); ++i) {
    const host::FeedField& f = feed.fields[i];
    std::cout << "  field " << i + 1 << "  ";
    if (f.variable) {
      std::cout << "variable " << *f.variable << "  " << rule(f);
    } else {
      std::cout << "not used";
    }
    if (!f.name.empty()) std::cout << "  (" << host::printable(f.name) << ")";
    std::cout << "\n";
  }
}

}  // namespace

int cmd_list(Invocation& in) {
  if (in.is_panel()) {
    const host::Panel& panel = in.panel();
    std::cout << "panel " << panel.width() << " x " << panel.height() << "\n";
    for (const host::Panel::Placed& p : panel.gauges()) {
      std::cout << host::printable(p.gauge) << "  version " << p.host->gauge_version(p.gauge) << "  "
                << host::printable(p.module) << "  at " << p.x
                << "," << p.y << "  " << p.width << " x " << p.height;
      if (p.width != p.face_width || p.height != p.face_height)
        std::cout << " (face " << p.face_width << " x " << p.face_height << ")";
      std::cout << "\n";
    }
    if (in.feed()) list_feed(*in.feed());
    return 0;
  }
  host::ModuleHost& host = in.host();
  for (const auto& name : host.gauge_names())
    std::cout << host::printable(name) << "  version " << host.gauge_version(name) << "\n";
  return 0;
}

}  // namespace gaugehost
