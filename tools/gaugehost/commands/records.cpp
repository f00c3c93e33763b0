// gaugehost records MODULE.gau GAUGE | PANEL.toml [GAUGE]: a started gauge's
// records as the host reads them: header, element chain, calibration
// tables, failure lists and mouse rectangles; on a panel, each gauge's.
// Names and paths are printed as host/base/printable.h makes them.
#include <cstdio>
#include <iostream>
#include <set>
#include <string>

#include "host/base/hex.h"
#include "host/base/printable.h"
#include "host/panel/panel_file.h"
#include "host/records/record_view.h"
#include "tools/gaugehost/commands/commands.h"

namespace gaugehost {
namespace {

namespace rec = host::records;

// Fills a fixed buffer, so a result over 255 characters is cut there, its newline included. The
// arguments reach a C variadic call: each must match its conversion in type, and a std::string has
// to go in as c_str().
std::string format(const char* fmt, auto... args) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, fmt, args...);
  return buffer;
}

// The whole word comes first in hex, so bits without a name here still show; the two known bits
// add their words after it.
std::string flags_text(uint32_t flags) {
  std::string text = host::hex(flags);
  if (flags & rec::image_flag::hidden) text += " hidden";
  if (flags & rec::image_flag::luminous) text += " luminous";
  return text;
}

// Zero stands for no address and prints as "-", which keeps the columns filled. Tables and lists
// go through here as well as functions.
std::string function_text(uint32_t address) { return address ? host::hex(address) : std::string("-"); }

// Walks the element chain once, printing a row for each element and gathering the failure lists
// and calibration tables it refers to; those are printed after the chain, each once. The caller
// starts the gauge first, since mouse lists may exist only after its install.
void print_records(host::ModuleHost& host, const std::string& gauge, std::ostream& out) {
  const host::RecordView& records = host.records();
  const host::GaugeHeaderRecord header = records.header(host.gauge_header(gauge));
  out << "gauge \"" << host::printable(gauge) << "\"  version " << header.version << "  header " << host::hex(header.address)
      << "  default size " << header.default_size << "\n";
  out << "routines:";
  for (int i = 0; i < 7; ++i) out << " " << host::routine_name(i) << "=" << function_text(header.routines[size_t(i)]);
  out << "\n";
  if (header.v700()) {
    out << "mouse list " << function_text(header.mouse_rects) << "  gauge callback "
        << function_text(header.gauge_callback) << "\n";
  }

  out << "\nchain\n";
  out << format("%5s %-7s %7s %11s %11s  %-22s %-10s %-5s %s\n", "index", "type", "bitmap", "position", "pivot",
                "flags", "failures", "var", "callback / details");
  // A set, because several elements may name the same failure list.
  std::set<uint32_t> failure_lists;
  // Holds whole needle records rather than table addresses, because records.calibration() takes
  // the needle.
  std::vector<host::NeedleRecord> tables;
  const auto chain = host.chain(gauge);
  for (size_t i = 0; i < chain.size(); ++i) {
    const host::ElementRecord e = records.element(chain[i]);
    if (e.failures) failure_lists.insert(e.failures);
    std::string details;
    // Stays 0 for an element with no variable, which the row prints as "-".
    uint32_t var = 0;
    switch (e.type) {
      case rec::element_type::needle: {
        const host::NeedleRecord needle = records.needle(e.address);
        var = needle.source.id;
        details = format("callback %s  table %s (%u points)", function_text(needle.callback).c_str(),
                         function_text(needle.table).c_str(), needle.point_count);
        if (needle.table) tables.push_back(needle);
        break;
      }
      case rec::element_type::string: {
        const host::StringRecord string = records.string(e.address);
        details = format("box %dx%d  max %u chars  callback %s", string.box_width, string.box_height,
                         string.max_chars, function_text(string.callback).c_str());
        break;
      }
      case rec::element_type::slider: {
        const host::SliderRecord slider = records.slider(e.address);
        // The var column has room for one id: x's, or y's when x has none. With x 0 and y 12 it
        // shows 12; the details give both axes.
        var = slider.x.var.id ? slider.x.var.id : slider.y.var.id;
        details = format("x var %u x %.2f  y var %u x %.2f", slider.x.var.id, slider.x.scale, slider.y.var.id,
                         slider.y.scale);
        break;
      }
      case rec::element_type::sprite: {
        const host::SpriteRecord sprite = records.sprite(e.address);
        var = sprite.rotation.var.id;
        details = format("rotation var %u x %.2f", var, sprite.rotation.scale);
        break;
      }
      // Other types still get a row, with empty details and no variable.
      default:
        break;
    }
    // The strings made inside this call live until the whole output statement ends, so their
    // c_str() pointers are still valid when format reads them.
    out << format("%5zu %-7s %7d %5d,%5d %5d,%5d  %-22s %-10s %-5s %s\n", i, rec::element_type::name(e.type),
                  e.bitmap, e.x, e.y, e.pivot_x, e.pivot_y, flags_text(e.image_flags).c_str(),
                  function_text(e.failures).c_str(), var ? std::to_string(var).c_str() : "-", details.c_str());
  }

  std::set<uint32_t> tables_shown;
  for (const host::NeedleRecord& needle : tables) {
    // insert().second is false for an address already printed. If needles 1 and 4 share a table,
    // it appears once, read through needle 1's record.
    if (!tables_shown.insert(needle.table).second) continue;
    out << "\ncalibration table " << function_text(needle.table) << "\n";
    out << format("%5s %5s %5s %10s %8s\n", "point", "x", "y", "value", "fourth");
    uint32_t n = 0;
    for (const host::CalibrationPointRecord& p : records.calibration(needle))
      out << format("%5u %5d %5d %10.2f %8.2f\n", ++n, p.x, p.y, p.value, p.fourth);
  }

  // The set yields the lists by ascending address, not in chain order.
  for (const uint32_t list : failure_lists) {
    out << "\nfailure list " << function_text(list) << "\n";
    for (const host::FailureRecordView& r : records.failure_list(list))
      out << format("  key %u  action %u\n", r.key, r.action);
  }

  // The lists the host takes this gauge's clicks from.
  const std::vector<uint32_t> mouse_lists = host.mouse_lists(gauge);
  for (const uint32_t mouse_list : mouse_lists) {
    out << "\nmouse rectangles " << function_text(mouse_list) << "\n";
    out << format("%3s %-13s %17s %6s %6s %10s %s\n", "#", "kind", "x,y,w,h", "cursor", "help", "flags", "function");
    // Indexed by the record's kind, so the order matters: kind 2 prints "click area". The test
    // against 4 below must follow the array's length; a kind from 4 up prints "?".
    const char* kinds[] = {"end of list", "parent", "click area", "end of parent"};
    uint32_t n = 0;
    for (const host::MouseRectRecord& r : records.mouse_list(mouse_list))
      out << format("%3u %-13s %4d,%4d,%3d,%3d %6d %6u %s %s\n", ++n, r.kind < 4 ? kinds[r.kind] : "?", r.x, r.y,
                    r.width, r.height, r.cursor, r.help_id, host::hex(r.flags).c_str(),
                    function_text(r.function).c_str());
  }
  // Said only when no list was found and the header is not v700.
  if (mouse_lists.empty() && !header.v700()) {
    out << "\nmouse rectangles: handed over by the install routine (run with a started gauge to see them)\n";
  }
}

}  // namespace

int cmd_records(Invocation& in) {
  if (in.is_panel()) {
    host::Panel& panel = in.panel();
    // True until a gauge is printed: it places the blank line between gauges and, after the loop,
    // tells that none matched.
    bool first = true;
    for (const std::string& gauge : panel.gauge_names()) {
      // On a panel the gauge name is an optional filter; empty lets every gauge through.
      if (!in.gauge().empty() && gauge != in.gauge()) continue;
      const host::Panel::Placed& p = *panel.find(gauge);
      // Comes before print_records, which reads the started gauge; gauges filtered out above are
      // not started here.
      panel.start(p.gauge);
      std::cout << (first ? "" : "\n") << "=== " << host::printable(p.gauge) << " of " << host::printable(p.module)
                << "\n";
      print_records(*p.host, p.gauge, std::cout);
      first = false;
    }
    if (first) (void)panel.gauge(in.gauge());  // no such gauge: says which the panel has
    return 0;
  }
  host::ModuleHost& host = in.host();
  host.start(in.gauge());  // a version-610 gauge hands over its mouse list when it installs
  print_records(host, in.gauge(), std::cout);
  return 0;
}

}  // namespace gaugehost
