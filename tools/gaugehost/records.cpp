// gaugehost records MODULE.gau GAUGE: a started gauge's records as the host
// reads them: header, element chain, calibration tables, failure lists and
// mouse rectangles.
#include <cstdio>
#include <iostream>
#include <set>
#include <string>

#include "host/hex.h"
#include "host/records.h"
#include "tools/gaugehost/cli.h"

namespace gaugehost {
namespace {

namespace rec = host::records;

// Text beyond 255 characters is cut off. The arguments go straight to a C variadic function, so
// strings must be passed as c_str() and number types must match the format.
std::string format(const char* fmt, auto... args) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, fmt, args...);
  return buffer;
}

// The whole word is shown in hex first, so bits without a name here are still visible.
std::string flags_text(uint32_t flags) {
  std::string text = host::hex(flags);
  if (flags & rec::image_flag::hidden) text += " hidden";
  if (flags & rec::image_flag::luminous) text += " luminous";
  return text;
}

// A zero address means there is none and prints as "-"; it is used for tables and lists as well as
// functions.
std::string function_text(uint32_t address) { return address ? host::hex(address) : std::string("-"); }

// Expects a started gauge and only reads from the host. The chain is printed first, and the
// failure lists and calibration tables found on the way are collected and printed after it.
void print_records(host::PanelHost& host, const std::string& gauge, std::ostream& out) {
  const uint32_t header = host.gauge_header(gauge);
  const uint32_t version = host.read_u32(header + rec::gauge_header::version);
  out << "gauge \"" << gauge << "\"  version " << version << "  header " << host::hex(header) << "  default size "
      << host.read_u32(header + rec::gauge_header::default_size) << "\n";
  out << "routines:";
  for (int i = 0; i < 7; ++i)
    out << " " << host::routine_name(i) << "="
        << function_text(host.read_u32(header + rec::routine_offset(rec::Routine(i))));
  out << "\n";
  // These two fields are read from the header only for version 700; for other versions the mouse
  // list is looked up further down.
  if (version == 700) {
    out << "mouse list " << function_text(host.read_u32(header + rec::gauge_header::mouse_rects))
        << "  gauge callback " << function_text(host.read_u32(header + rec::gauge_header::gauge_callback)) << "\n";
  }

  out << "\nchain\n";
  out << format("%5s %-7s %7s %11s %11s  %-22s %-10s %-5s %s\n", "index", "type", "bitmap", "position", "pivot",
                "flags", "failures", "var", "callback / details");
  // A set, so that a failure list shared by several elements is printed once; the order is by
  // address, not by place in the chain.
  std::set<uint32_t> failure_lists;
  // Holds the addresses of needles, not of their tables, because the number of points needed to
  // print a table is stored in the needle.
  std::set<uint32_t> tables;
  const auto chain = host.chain(gauge);
  for (size_t i = 0; i < chain.size(); ++i) {
    const uint32_t e = chain[i];
    const uint32_t type = host.read_u32(e + rec::element::type);
    const uint32_t failures = host.read_u32(e + rec::element::failures);
    if (failures) failure_lists.insert(failures);
    std::string details;
    // Stays 0, printed as "-", for elements that have no variable to show.
    uint32_t var = 0;
    switch (type) {
      case rec::element_type::needle: {
        var = host.read_u32(e + rec::needle::source + rec::module_var::id);
        const uint32_t table = host.read_u32(e + rec::needle::table);
        const uint32_t count = host.read_u32(e + rec::needle::point_count);
        // The callback sits at a different offset in version 700 needles than in the others.
        const uint32_t callback =
            host.read_u32(e + (version == 700 ? rec::needle::callback : rec::needle::var_callback));
        details = format("callback %s  table %s (%u points)", function_text(callback).c_str(),
                         function_text(table).c_str(), count);
        if (table) tables.insert(e);
        break;
      }
      case rec::element_type::string:
        details = format("box %dx%d  max %u chars  callback %s", host.read_s32(e + rec::string::box_width),
                         host.read_s32(e + rec::string::box_height), host.read_u32(e + rec::string::max_chars),
                         function_text(host.read_u32(e + rec::string::callback)).c_str());
        break;
      case rec::element_type::slider: {
        const uint32_t x_var = host.read_u32(e + rec::slider::x_source + rec::module_var::id);
        const uint32_t y_var = host.read_u32(e + rec::slider::y_source + rec::module_var::id);
        // The column has room for one variable, so the y variable appears there only when x has
        // none; the details show both.
        var = x_var ? x_var : y_var;
        details = format("x var %u x %.2f  y var %u x %.2f", x_var, host.read_f64(e + rec::slider::x_scale), y_var,
                         host.read_f64(e + rec::slider::y_scale));
        break;
      }
      // Only the rotation variable is shown, in the column and again with its scale in the
      // details.
      case rec::element_type::sprite:
        var = host.read_u32(e + rec::sprite::rotation_source + rec::module_var::id);
        details = format("rotation var %u x %.2f", var, host.read_f64(e + rec::sprite::rotation_scale));
        break;
      default:
        break;
    }
    // The strings made by flags_text and function_text live until the end of this statement, so
    // their c_str() pointers stay valid while format runs.
    out << format("%5zu %-7s %7d %5d,%5d %5d,%5d  %-22s %-10s %-5s %s\n", i, rec::element_type::name(type),
                  host.read_s32(e + rec::element::bitmap), host.read_s32(e + rec::element::x),
                  host.read_s32(e + rec::element::y), host.read_s32(e + rec::element::pivot_x),
                  host.read_s32(e + rec::element::pivot_y), flags_text(host.read_u32(e + rec::element::image_flags)).c_str(),
                  function_text(failures).c_str(),
                  var ? std::to_string(var).c_str() : "-", details.c_str());
  }

  for (const uint32_t e : tables) {
    const uint32_t table = host.read_u32(e + rec::needle::table);
    const uint32_t count = host.read_u32(e + rec::needle::point_count);
    out << "\ncalibration table " << function_text(table) << "\n";
    out << format("%5s %5s %5s %10s %8s\n", "point", "x", "y", "value", "fourth");
    // The count comes from the module's memory, so it is capped: a needle that claims 100 points
    // prints points 1 to 64.
    for (uint32_t p = 0; p < count && p < 64; ++p) {
      const uint32_t point = table + rec::calibration_point::size * p;
      out << format("%5u %5d %5d %10.2f %8.2f\n", p + 1, host.read_s32(point + rec::calibration_point::x),
                    host.read_s32(point + rec::calibration_point::y),
                    host.read_f64(point + rec::calibration_point::value),
                    host.read_f64(point + rec::calibration_point::fourth));
    }
  }

  for (const uint32_t list : failure_lists) {
    out << "\nfailure list " << function_text(list) << "\n";
    // The list has no stored length; it ends at a record with key 0. The limit of 64 records stops
    // the loop when no such record turns up.
    for (uint32_t r = list, n = 0; n < 64; r += rec::failure_record::size, ++n) {
      const uint32_t key = host.read_u32(r + rec::failure_record::key);
      out << format("  key %u  action %u\n", key, host.read_u32(r + rec::failure_record::action));
      // Tested after printing, so the closing record is shown too.
      if (key == 0) break;
    }
  }

  // Version 700 keeps the list in its header. Otherwise it comes from the lists registered with
  // the host, and if there are several the last one is used.
  uint32_t mouse_list = version == 700 ? host.read_u32(header + rec::gauge_header::mouse_rects) : 0;
  if (version != 700) {
    for (const uint32_t list : host.registered_mouse_lists()) mouse_list = list;
  }
  if (mouse_list) {
    out << "\nmouse rectangles " << function_text(mouse_list) << "\n";
    out << format("%3s %-13s %17s %6s %6s %10s %s\n", "#", "kind", "x,y,w,h", "cursor", "help", "flags", "function");
    // Indexed by the record's kind, so the order must follow the kind numbers 0 to 3; a larger
    // kind prints "?".
    const char* kinds[] = {"end of list", "parent", "click area", "end of parent"};
    // Rows are numbered from 1 and the loop stops before 64, so at most 63 are printed.
    for (uint32_t r = mouse_list, n = 1; n < 64; r += rec::mouse_rect::size, ++n) {
      const uint32_t kind = host.read_u32(r + rec::mouse_rect::kind);
      out << format("%3u %-13s %4d,%4d,%3d,%3d %6d %6u %s %s\n", n, kind < 4 ? kinds[kind] : "?",
                    host.read_s32(r + rec::mouse_rect::x), host.read_s32(r + rec::mouse_rect::y),
                    host.read_s32(r + rec::mouse_rect::width), host.read_s32(r + rec::mouse_rect::height),
                    host.read_s32(r + rec::mouse_rect::cursor), host.read_u32(r + rec::mouse_rect::help_id),
                    host::hex(host.read_u32(r + rec::mouse_rect::flags)).c_str(),
                    function_text(host.read_u32(r + rec::mouse_rect::function)).c_str());
      // The end record gets its own row before the loop stops.
      if (kind == rec::mouse_rect::end_of_list) break;
    }
  } else if (version != 700) {
    // Reached only for versions other than 700; a version 700 gauge without a list has already
    // shown "-" on its mouse list line.
    out << "\nmouse rectangles: handed over by the install routine (run with a started gauge to see them)\n";
  }
}

}  // namespace

int run_records(const Args& args) {
  // Exactly two arguments are taken, and they are checked before anything is loaded.
  if (args.size() != 2) throw UsageError("records needs MODULE.gau and GAUGE");
  host::PanelHost host;
  // Errors from loading or starting are not caught here but passed on to the caller.
  load_gauge(host, args[0], args[1]);
  host.start(args[1]);  // a version-610 gauge hands over its mouse list when it installs
  print_records(host, args[1], std::cout);
  return 0;
}

}  // namespace gaugehost
