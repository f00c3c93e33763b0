/*
 * Turns a gauge's raw records into a text report by reading fields from the host at fixed offsets.
 * The header's address comes first, since the version read from it decides where later fields are
 * found, such as a needle's callback and the mouse list. One pass over the element chain prints a
 * row per element and meanwhile collects needles with a calibration table and the failure lists.
 * Those are printed after the chain, and the mouse rectangles come last.
 */
#include "tools/gaugehost/records_table.h"

#include <cstdio>
#include <set>
#include <string>

namespace {

// Text beyond 255 characters is cut off by snprintf, not refused. The arguments go on to a C
// variadic function, so a std::string must be passed as c_str() and each type must fit its
// specifier.
std::string format(const char* fmt, auto... args) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, fmt, args...);
  return buffer;
}

const char* type_name(uint32_t type) {
  switch (type) {
    case 0: return "static";
    case 1: return "needle";
    case 2: return "string";
    case 3: return "slider";
    case 4: return "icon";
    case 6: return "sprite";
    default: return "?";
  }
}

// The hexadecimal value stays complete and the two known bits are named after it: 0x40004000 gives
// "0x40004000 hidden luminous".
std::string flags_text(uint32_t flags) {
  std::string text = format("0x%08X", flags);
  if (flags & 0x40000000u) text += " hidden";
  if (flags & 0x4000u) text += " luminous";
  return text;
}

std::string function_text(uint32_t address) { return address ? format("0x%08X", address) : std::string("-"); }

}  // namespace

void print_records(host::PanelHost& host, const std::string& gauge, std::ostream& out) {
  const uint32_t header = host.gauge_header(gauge);
  const uint32_t version = host.read_u32(header);
  out << "gauge \"" << gauge << "\"  version " << version << "  header 0x" << format("%08X", header)
      << "  default size " << host.read_u32(header + 44) << "\n";
  const char* routine_names[] = {"query", "install", "initialize", "update", "generate", "draw", "kill"};
  out << "routines:";
  // The seven routine addresses are consecutive 4-byte fields from offset 12, in the order of the
  // names, so "kill" (i = 6) is read at offset 36.
  for (int i = 0; i < 7; ++i) out << " " << routine_names[i] << "=" << function_text(host.read_u32(header + 12 + 4 * i));
  out << "\n";
  if (version == 700) {
    out << "mouse list " << function_text(host.read_u32(header + 80)) << "  gauge callback "
        << function_text(host.read_u32(header + 84)) << "\n";
  }

  out << "\nchain\n";
  out << format("%5s %-7s %7s %11s %11s  %-22s %-10s %-5s %s\n", "index", "type", "bitmap", "position", "pivot",
                "flags", "failures", "var", "callback / details");
  // A set, so a failure list shared by several elements is printed once.
  std::set<uint32_t> failure_lists;
  // Holds addresses of needle elements, not of their tables, because the loop below also needs the
  // point count at offset 116 of the element.
  std::set<uint32_t> tables;
  const auto chain = host.chain(gauge);
  for (size_t i = 0; i < chain.size(); ++i) {
    const uint32_t e = chain[i];
    const uint32_t type = host.read_u32(e);
    const uint32_t failures = host.read_u32(e + 44);
    if (failures) failure_lists.insert(failures);
    std::string details;
    uint32_t var = 0;
    switch (type) {
      case 1: {
        var = host.read_u32(e + 60);
        const uint32_t table = host.read_u32(e + 112);
        const uint32_t count = host.read_u32(e + 116);
        // The callback field depends on the gauge's version: offset 224 in version 700, offset 88
        // otherwise.
        const uint32_t callback = version == 700 ? host.read_u32(e + 224) : host.read_u32(e + 88);
        details = format("callback %s  table %s (%u points)", function_text(callback).c_str(),
                         function_text(table).c_str(), count);
        if (table) tables.insert(e);
        break;
      }
      case 2:
        details = format("box %dx%d  max %u chars  callback %s", host.read_s32(e + 192), host.read_s32(e + 196),
                         host.read_u32(e + 292), function_text(host.read_u32(e + 312)).c_str());
        break;
      case 3:
        // The var column has room for one variable: the x variable, or the y variable when x is 0.
        // The details name both.
        var = host.read_u32(e + 60) ? host.read_u32(e + 60) : host.read_u32(e + 104);
        details = format("x var %u x %.2f  y var %u x %.2f", host.read_u32(e + 60), host.read_f64(e + 92),
                         host.read_u32(e + 104), host.read_f64(e + 136));
        break;
      case 6:
        var = host.read_u32(e + 140);
        details = format("rotation var %u x %.2f", var, host.read_f64(e + 172));
        break;
      default:
        break;
    }
    // The c_str() pointers stay valid because the temporary strings live until the whole output
    // statement ends.
    out << format("%5zu %-7s %7d %5d,%5d %5d,%5d  %-22s %-10s %-5s %s\n", i, type_name(type), host.read_s32(e + 4),
                  host.read_s32(e + 8), host.read_s32(e + 12), host.read_s32(e + 24), host.read_s32(e + 28),
                  flags_text(host.read_u32(e + 48)).c_str(), function_text(failures).c_str(),
                  var ? std::to_string(var).c_str() : "-", details.c_str());
  }

  for (const uint32_t e : tables) {
    const uint32_t table = host.read_u32(e + 112);
    const uint32_t count = host.read_u32(e + 116);
    out << "\ncalibration table " << function_text(table) << "\n";
    out << format("%5s %5s %5s %10s %8s\n", "point", "x", "y", "value", "fourth");
    // At most 64 points are printed, whatever count the record gives. Points are 24 bytes apart,
    // so the third (p = 2) starts at table + 48.
    for (uint32_t p = 0; p < count && p < 64; ++p) {
      const uint32_t point = table + 24 * p;
      out << format("%5u %5d %5d %10.2f %8.2f\n", p + 1, host.read_s32(point), host.read_s32(point + 4),
                    host.read_f64(point + 8), host.read_f64(point + 16));
    }
  }

  for (const uint32_t list : failure_lists) {
    out << "\nfailure list " << function_text(list) << "\n";
    for (uint32_t r = list;; r += 12) {
      const uint32_t key = host.read_u32(r);
      out << format("  key %u  action %u\n", key, host.read_u32(r + 4));
      // Tested after the line is printed, so the closing record with key 0 appears in the output
      // too.
      if (key == 0) break;
    }
  }

  uint32_t mouse_list = version == 700 ? host.read_u32(header + 80) : 0;
  if (version != 700) {
    // The last registered list wins. With none registered mouse_list stays 0, which leads to the
    // message at the end instead of a table.
    for (const uint32_t list : host.registered_mouse_lists()) mouse_list = list;
  }
  if (mouse_list) {
    out << "\nmouse rectangles " << function_text(mouse_list) << "\n";
    out << format("%3s %-13s %17s %6s %6s %10s %s\n", "#", "kind", "x,y,w,h", "cursor", "help", "flags", "function");
    const char* kinds[] = {"end of list", "parent", "click area", "end of parent"};
    // Records are 44 bytes apart. The walk ends after the record of kind 0, which is still
    // printed, or after 63 rows if none turns up.
    for (uint32_t r = mouse_list, n = 1; n < 64; r += 44, ++n) {
      const uint32_t kind = host.read_u32(r);
      out << format("%3u %-13s %4d,%4d,%3d,%3d %6d %6u 0x%08X %s\n", n, kind < 4 ? kinds[kind] : "?",
                    host.read_s32(r + 4), host.read_s32(r + 8), host.read_s32(r + 12), host.read_s32(r + 16),
                    host.read_s32(r + 20), host.read_u32(r + 24), host.read_u32(r + 28),
                    function_text(host.read_u32(r + 36)).c_str());
      if (kind == 0) break;
    }
  } else if (version != 700) {
    out << "\nmouse rectangles: handed over by the install routine (run with a started gauge to see them)\n";
  }
}
