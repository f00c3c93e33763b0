/*
 * Loads a 32-bit Windows gauge DLL into an emulator, plays the panel around it and draws its
 * gauges to an image. Loading maps the DLL, runs its entry point, puts the address of a host-built
 * service table into its ImportTable and runs its init routine. After that, calls go from
 * PanelHost through State into guest code, and guest code comes back through the table's thunks
 * into serve or trap, which log the call and change State. Simulator variables wait in a store and
 * are copied into element records before routines or drawing read them. A gauge is normally
 * started, then framed, then rendered, and guest addresses are good only until the next load.
 */
#include "host/panel_host.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <set>

#include "frame/convert.h"
#include "host/emulator.h"
#include "host/pe_image.h"
#include "host/raster.h"

namespace host {
namespace {

// GaugeHeader fields.
namespace header_at {
// Byte offsets from the address of a gauge header in guest memory. The routine with index i has
// its pointer at routines + 4 * i, so index 6 is read at 12 + 24 = 36.
constexpr uint32_t version = 0;
constexpr uint32_t name = 4;
constexpr uint32_t element_list = 8;
constexpr uint32_t routines = 12;  // seven routine pointers: query ... kill
constexpr uint32_t default_size = 44;
constexpr uint32_t mouse_rects = 80;      // version 700
constexpr uint32_t gauge_callback = 84;   // version 700
}  // namespace header_at

// Element fields (the common header, then the bodies the host reads).
namespace element_at {
// Byte offsets from the address of an element. Up to offset 48 they hold for each type; from 60 on
// the same bytes mean different things by type, so read the type first.
constexpr uint32_t type = 0;
constexpr uint32_t bitmap = 4;
constexpr uint32_t x = 8;
constexpr uint32_t y = 12;
constexpr uint32_t pivot_x = 24;
constexpr uint32_t pivot_y = 28;
constexpr uint32_t header = 32;
constexpr uint32_t next_list = 40;
constexpr uint32_t image_flags = 48;
constexpr uint32_t body = 60;  // static image: version 610 host record address
// Needle.
constexpr uint32_t needle_var = 60;
constexpr uint32_t needle_var_callback = 88;  // version 610
constexpr uint32_t needle_table = 112;
constexpr uint32_t needle_points = 116;
constexpr uint32_t needle_callback = 224;     // version 700
// String (version 700).
constexpr uint32_t string_vars[3] = {60, 88, 116};
constexpr uint32_t string_buffer = 184;
constexpr uint32_t string_box_w = 192;
constexpr uint32_t string_box_h = 196;
constexpr uint32_t string_colour1 = 208;
constexpr uint32_t string_max_chars = 292;
constexpr uint32_t string_callback = 312;
// Slider (version 700).
constexpr uint32_t slider_x_var = 60;
constexpr uint32_t slider_x_callback = 88;
constexpr uint32_t slider_x_scale = 92;
constexpr uint32_t slider_y_var = 104;
constexpr uint32_t slider_y_callback = 132;
constexpr uint32_t slider_y_scale = 136;
// Icon (version 700).
constexpr uint32_t icon_var = 60;
// Sprite (version 700).
constexpr uint32_t sprite_vars[3] = {60, 100, 140};
constexpr uint32_t sprite_rotation_var = 140;
constexpr uint32_t sprite_rotation_callback = 168;
constexpr uint32_t sprite_rotation_scale = 172;
}  // namespace element_at

namespace type {
constexpr uint32_t static_image = 0;
constexpr uint32_t needle = 1;
constexpr uint32_t string = 2;
constexpr uint32_t slider = 3;
constexpr uint32_t icon = 4;
constexpr uint32_t sprite = 6;
}  // namespace type

// ModuleVar fields.
constexpr uint32_t var_value = 12;

// MouseRect records.
constexpr uint32_t mouse_rect_size = 44;
constexpr uint32_t mouse_kind_end = 0;
constexpr uint32_t mouse_kind_area = 2;

constexpr uint32_t flag_hidden = 0x40000000;
constexpr uint32_t flag_luminous = 0x4000;
constexpr uint32_t lighting_variable = 619;

// Codes the host passes as a mouse function's second argument: the button
// went down, or it is still down on an area that repeats.
constexpr uint32_t click_press = 0x20000000;
constexpr uint32_t click_repeat = 0x00200000;

// ImportTable: 8-byte entries (identifier, pointer) ended by identifier 0;
// the entry with this identifier receives the panel-service table.
constexpr uint32_t panel_services_entry = 0x0F;

// 64 slots of 4 bytes cover the offsets 0 to 252; the slots with no known argument count are
// filled with traps.
constexpr uint32_t table_slots = 64;
// Guard bytes after each text buffer, to catch a string callback writing past it.
constexpr uint32_t guard_size = 16;
constexpr uint8_t guard_byte = 0xFD;
// Tag word of the size record that install_elements gives a version-610 root.
constexpr uint32_t size_record_tag = 0x5A495347;  // "GSIZ"

// Limits on walks over module records, so that a broken record cannot hang the host.
constexpr size_t max_gauges = 256;
constexpr size_t max_chain = 4096;
constexpr size_t max_mouse_rects = 1024;
constexpr uint32_t max_points = 256;
constexpr uint32_t max_text = 4096;

// Argument count of each served slot; -1 marks a trap.
int argument_count(uint32_t offset) {
  // The count also fixes how many bytes the thunk pops on return, 4 per argument, so a
  // two-argument service pops 8. A wrong count here would leave the module's stack pointer off
  // after the call.
  switch (offset) {
    case service::query_elements:
    case service::initialize_elements:
    case service::update_elements:
    case service::draw_elements:
    case service::kill_elements:
    case service::init_module_var:
    case service::refresh_module_var:
      return 1;
    case service::install_elements:
    case service::generate_elements:
    case service::register_mouse_rects:
    case service::unregister_mouse_rects:
    case service::send_key_event:
      return 2;
    case service::install_mouse_rects:
      return 3;
    default:
      return -1;
  }
}

// Reinterprets the bits and converts nothing: 0x3FF0000000000000 becomes 1.0. The copy through
// memcpy avoids the undefined behaviour of a pointer cast.
double as_double(uint64_t bytes) {
  double value;
  std::memcpy(&value, &bytes, 8);
  return value;
}

// Windows colour (0x00BBGGRR) to an Image colour (0x00RRGGBB).
uint32_t from_colorref(uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// Reads a whole file; on failure one line naming the file and the system's reason.
bool read_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  // The bytes read are appended, so the caller passes an empty vector. After a failed read it may
  // hold part of the file.
  if (!file) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  uint8_t buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  const bool failed = std::ferror(file);
  // Saved before fclose, which may itself change errno.
  const int reason = errno;
  std::fclose(file);
  if (failed) {
    error = "cannot read " + path + ": " + std::strerror(reason);
    return false;
  }
  return true;
}

// DLL names in an import table are matched without regard to case. The sizes are compared first
// because std::equal reads as many characters from b as a has. The lambda takes unsigned char
// since tolower is undefined for negative values.
bool same_dll(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

// All that belongs to one loaded module, plus the variable store that outlives it. The thunks in
// the service tables capture this object's address, so it has to stay in place while the emulator
// lives; PanelHost keeps it on the heap.
struct PanelHost::State {
  // The module.
  std::string path;
  bool loaded = false;
  pe::Image image;
  std::unique_ptr<Emulator> emu;
  // Guest address of the module's Linkage export. The init routine's pointer is at offset 4, and
  // the gauge header pointers start at offset 24 and end with a zero.
  uint32_t linkage = 0;
  uint32_t services_entry = 0;  // the ImportTable entry that holds the table address
  // Two tables that behave alike; they differ only in the number, 0 or 1, that each logged call
  // carries. This shows which table the module called through.
  uint32_t tables[2] = {};

  // What the module did.
  std::vector<ServiceCall> calls;
  std::vector<std::pair<uint32_t, uint32_t>> key_events;
  std::optional<uint32_t> trapped;
  std::string last_error;
  bool text_overrun = false;

  // Host records and registrations.
  std::vector<std::pair<uint32_t, uint32_t>> registered;  // (mouse list, gauge header), in order
  std::map<uint32_t, uint32_t> size_records;              // version-610 root -> host record
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> text_buffers;  // string element -> (buffer, max chars)
  std::map<std::string, std::optional<BitmapResource>> bitmap_cache;
  uint32_t click_point = 0;  // host record {x, y} handed to mouse functions

  // The simulator's variables; they outlive any one module.
  std::map<uint32_t, uint64_t> store;

  // Puts every per-module field back to its empty state, but leaves path and store alone: reload
  // needs the first, and the simulator's variables must survive a change of module. A new
  // per-module field must be cleared here too, above all one that holds guest addresses, which
  // mean nothing in the next emulator.
  void reset_module() {
    loaded = false;
    image = pe::Image();
    emu.reset();
    linkage = services_entry = 0;
    tables[0] = tables[1] = 0;
    calls.clear();
    key_events.clear();
    trapped.reset();
    last_error.clear();
    text_overrun = false;
    registered.clear();
    size_records.clear();
    text_buffers.clear();
    bitmap_cache.clear();
    click_point = 0;
  }

  // A variable that was never set reads as 0, and asking for it adds no entry to the store.
  uint64_t stored(uint32_t id) const {
    auto it = store.find(id);
    return it == store.end() ? 0 : it->second;
  }

  // Copies the store's 8 bytes for the variable's identifier into a ModuleVar's value field.
  void refresh_var(uint32_t var) { emu->write_u64(var + var_value, stored(emu->u32(var))); }

  // The way into guest code for routines and callbacks. A failure leaves its reason in last_error,
  // while a success leaves an older reason there, so test the result's ok and not whether
  // last_error is empty.
  GuestCall call(uint32_t function, const std::vector<uint32_t>& args) {
    if (!emu || !loaded) {
      last_error = "no module is loaded";
      return {};
    }
    GuestCall result = emu->call(function, args);
    if (!result.ok) last_error = result.error;
    return result;
  }

  // A call whose result is a double on the x87 stack; nullopt if it failed or left none.
  std::optional<double> call_double(uint32_t function, const std::vector<uint32_t>& args) {
    GuestCall result = call(function, args);
    if (!result.ok) return std::nullopt;
    // A function that runs to its end but pushes no double would otherwise give a made-up value to
    // draw with.
    if (!result.has_st0) {
      last_error = "function at 0x" + hex(function) + " returned no floating-point value";
      return std::nullopt;
    }
    return result.st0;
  }

  static std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
  }

  // An element without a header counts as version 0, which sends a needle down the path for
  // versions below 700.
  uint32_t version_of_element(uint32_t element) const {
    const uint32_t header = emu->u32(element + element_at::header);
    return header ? emu->u32(header + header_at::version) : 0;
  }

  // The decoded bitmap resource of that name, cached; null if there is none.
  const BitmapResource* cached_bitmap(const std::string& name) {
    // A name that is not found is cached as well, as nullopt, so the resources are searched once
    // per name. Map entries do not move when others are added, so a returned pointer holds until
    // reset_module clears the cache. render relies on this.
    auto cached = bitmap_cache.find(name);
    if (cached == bitmap_cache.end()) {
      std::optional<BitmapResource> found;
      for (const pe::Resource* r : image.resources_of_type(pe::rt_bitmap)) {
        if (r->name != name) continue;
        // The first resource with the name wins, so where a bitmap exists in several languages the
        // later ones are not looked at.
        found = decode(*r);
        break;
      }
      cached = bitmap_cache.emplace(name, std::move(found)).first;
    }
    return cached->second ? &*cached->second : nullptr;
  }

  static BitmapResource decode(const pe::Resource& r) {
    BitmapResource b;
    b.name = r.name;
    b.language = r.language;
    // Bytes 14 and 15 of a Windows bitmap info header hold the bit count, low byte first: 0x18,
    // 0x00 gives 24. Data shorter than 16 bytes has no such field, and the member keeps its
    // default.
    if (r.data.size() >= 16) b.bits_per_pixel = r.data[14] | (r.data[15] << 8);
    std::string error;
    b.image = raster::decode_dib(r.data.data(), r.data.size(), error);
    return b;
  }

  const Image* element_bitmap(uint32_t element) {
    // Resources are looked up by their number written in decimal, so the id 104 finds the resource
    // named "104". A negative id means the element has no bitmap.
    const int32_t id = emu->s32(element + element_at::bitmap);
    if (id < 0) return nullptr;
    const BitmapResource* b = cached_bitmap(std::to_string(id));
    // A resource whose image came out empty is treated like a missing one, so callers have a
    // single null case to handle.
    if (!b || b->image.empty()) return nullptr;
    return &b->image;
  }

  std::vector<uint32_t> chain_from(uint32_t root) const {
    std::vector<uint32_t> chain;
    std::set<uint32_t> seen;
    // Follows the chain in drawing order. It stops at a null element, at the length limit, or at
    // an element met before, so a chain A, B, A gives A, B and ends.
    for (uint32_t e = root; e != 0 && chain.size() < max_chain && seen.insert(e).second;) {
      chain.push_back(e);
      // The field points to a list and not to the next element itself, hence the two reads. Just
      // the first entry of that list is followed.
      const uint32_t next = emu->u32(e + element_at::next_list);
      e = next ? emu->u32(next) : 0;
    }
    return chain;
  }

  // Refreshes the ModuleVars that the host feeds into element records.
  void refresh_element_vars(const std::vector<uint32_t>& chain) {
    for (uint32_t e : chain) {
      // Offsets of the variables embedded in this type of element. Types without any leave the
      // list empty and are passed over.
      std::vector<uint32_t> vars;
      switch (emu->u32(e + element_at::type)) {
        case type::needle: vars = {element_at::needle_var}; break;
        case type::slider: vars = {element_at::slider_x_var, element_at::slider_y_var}; break;
        case type::icon: vars = {element_at::icon_var}; break;
        case type::sprite: vars.assign(std::begin(element_at::sprite_vars), std::end(element_at::sprite_vars)); break;
        case type::string: vars.assign(std::begin(element_at::string_vars), std::end(element_at::string_vars)); break;
        default: break;
      }
      // An identifier of 0 means the slot names no variable. It is skipped so that the value
      // already in the record is not overwritten.
      for (uint32_t offset : vars)
        if (emu->u32(e + offset) != 0) refresh_var(e + offset);
    }
  }

  // Gives a string element its text buffer (once), writes the buffer's
  // address into the element, empties the buffer and sets the guard bytes
  // after it. Returns the buffer's address, 0 if the heap is exhausted.
  uint32_t prepare_text_buffer(uint32_t element) {
    // Capped so that a broken record cannot ask for a huge buffer. draw_element applies the same
    // cap, and the two must agree, because the guard bytes are placed and checked at max_chars +
    // 1.
    const uint32_t max_chars = std::min(emu->u32(element + element_at::string_max_chars), max_text);
    auto& [buffer, capacity] = text_buffers[element];
    // Allocates on first use, or again when the element now asks for more characters than its
    // buffer holds. After a failed allocation the address stays 0, so the next call tries again.
    if (buffer == 0 || capacity < max_chars) {
      buffer = emu->allocate(max_chars + 1 + guard_size, 4);
      capacity = max_chars;
    }
    if (buffer == 0) return 0;
    // For max_chars = 10 this is 27 bytes: 0 to 9 for text, 10 for the closing zero and 11 to 26
    // for the guard.
    std::vector<uint8_t> bytes(max_chars + 1 + guard_size, 0);
    std::fill(bytes.begin() + max_chars + 1, bytes.end(), guard_byte);
    emu->write(buffer, bytes.data(), bytes.size());
    // Written each time, so the element points at the current buffer even if the module changed
    // the field or the buffer was replaced.
    emu->write_u32(element + element_at::string_buffer, buffer);
    return buffer;
  }

  // The value of a ModuleVar embedded in an element: through its variable
  // callback if the element names one, else the refreshed value itself.
  std::optional<double> var_value_of(uint32_t element, uint32_t var_offset, uint32_t callback_offset) {
    // The callback gets the address of the variable and not of the element, unlike the version 700
    // needle callback. Either way refresh_element_vars must have run first, or the value is stale.
    const uint32_t callback = emu->u32(element + callback_offset);
    if (callback) return call_double(callback, {element + var_offset});
    return emu->f64(element + var_offset + var_value);
  }

  // The panel services.
  void serve(int table, uint32_t offset, std::vector<uint32_t> args) {
    // Logged before anything is done, so the services that the switch does not handle still show
    // up in calls.
    calls.push_back({table, offset, args});
    switch (offset) {
      case service::install_elements: {
        const uint32_t root = args[0];
        // Every string element of the chain gets its text buffer now, so
        // that its callback has somewhere to write from the start.
        for (uint32_t e : chain_from(root))
          if (emu->u32(e + element_at::type) == type::string) prepare_text_buffer(e);
        const uint32_t header = emu->u32(root + element_at::header);
        if (header && emu->u32(header + header_at::version) == 610) {
          // Keyed by root, so installing the same gauge again reuses its 12-byte record and takes
          // no more of the guest heap.
          uint32_t& record = size_records[root];
          if (record == 0) record = emu->allocate(12, 4);
          // A root without a usable bitmap gets the size 0 by 0, and the record is still written.
          int32_t width = 0, height = 0;
          if (const Image* face = element_bitmap(root)) {
            width = face->width;
            height = face->height;
          }
          emu->write_u32(record, size_record_tag);
          emu->write_u32(record + 4, uint32_t(width));
          emu->write_u32(record + 8, uint32_t(height));
          emu->write_u32(root + element_at::body, record);
        }
        break;
      }
      case service::register_mouse_rects: {
        const std::pair<uint32_t, uint32_t> entry{args[0], args[1]};
        // A repeated registration of the same pair is ignored. Otherwise click_areas would return
        // each of its areas twice.
        if (std::find(registered.begin(), registered.end(), entry) == registered.end()) registered.push_back(entry);
        break;
      }
      case service::unregister_mouse_rects:
        // Goes by the mouse list alone: the second argument is not looked at, and entries with
        // that list are dropped whatever gauge header they were registered with.
        registered.erase(std::remove_if(registered.begin(), registered.end(),
                                        [&](const auto& entry) { return entry.first == args[0]; }),
                         registered.end());
        break;
      case service::send_key_event:
        key_events.push_back({args[0], args[1]});
        break;
      case service::init_module_var:
      case service::refresh_module_var:
        // Init and refresh do the same work here, since the host keeps no state per variable
        // beyond the store.
        refresh_var(args[0]);
        break;
      default:  // query, initialize, update, generate, draw, kill, install_mouse_rects: logged only
        break;
    }
  }

  // Logs the call without arguments, as their number is not known. The first trapped offset is
  // kept when others follow, because it is the one that tells where things first went wrong.
  void trap(Emulator& e, int table, uint32_t offset) {
    calls.push_back({table, offset, {}});
    if (!trapped) trapped = offset;
    char text[96];
    std::snprintf(text, sizeof text, "the module called panel service 0x%02X, which the host does not serve", offset);
    e.stop(text);
  }

  // Builds one service table in the host heap; returns its address.
  uint32_t build_table(int table) {
    const uint32_t address = emu->allocate(table_slots * 4, 16);
    for (uint32_t slot = 0; slot < table_slots; ++slot) {
      const uint32_t offset = slot * 4;
      const int count = argument_count(offset);
      uint32_t thunk;
      if (count < 0) {
        // Pops nothing, as the argument count is unknown; the trap stops the guest call instead of
        // returning to it normally.
        thunk = emu->add_function(0, [this, table, offset](Emulator& e) { trap(e, table, offset); });
      } else {
        // A service takes its arguments off the stack itself, so the thunk is told the bytes to
        // pop. The lambda copies table, offset and count because it runs long after this loop has
        // ended.
        thunk = emu->add_function(uint16_t(4 * count), [this, table, offset, count](Emulator& e) {
          std::vector<uint32_t> args;
          for (int i = 0; i < count; ++i) args.push_back(e.arg(i));
          serve(table, offset, std::move(args));
        });
      }
      emu->write_u32(address + offset, thunk);
    }
    return address;
  }

  bool load(const std::string& file_path, std::string& error);
  void draw_element(Image& canvas, uint32_t e, bool lights);
};

bool PanelHost::State::load(const std::string& file_path, std::string& error) {
  // The old module goes before the new file is even opened, so a failed load leaves no module
  // rather than the earlier one.
  reset_module();
  // Kept even when the load fails, so that reload can try the same file again.
  path = file_path;

  std::vector<uint8_t> bytes;
  if (!read_file(file_path, bytes, error)) return false;
  std::string why;
  if (!image.parse(bytes, why)) {
    error = file_path + " is not a 32-bit Windows DLL: " + why;
    return false;
  }

  emu = std::make_unique<Emulator>();
  if (!emu->ready()) {
    error = file_path + ": " + emu->error();
    emu.reset();
    return false;
  }
  // The only import a module may have: wsprintfA (cdecl, so the caller pops).
  const uint32_t wsprintf_thunk = emu->add_function(0, [](Emulator& e) {
    e.set_eax(guest_wsprintf(e, e.arg(0), e.arg(1), e.arg_address(2)));
  });
  tables[0] = build_table(0);
  tables[1] = build_table(1);
  click_point = emu->allocate(8, 4);
  auto resolve = [&](const std::string& dll, const std::string& function) -> uint32_t {
    // Any other import gets 0, the answer for one that the host does not have.
    return same_dll(dll, "USER32.dll") && function == "wsprintfA" ? wsprintf_thunk : 0;
  };
  if (!emu->load(image, resolve, why)) {
    error = file_path + ": " + why;
    emu.reset();
    return false;
  }
  const uint32_t base = emu->image_base();
  // Set this early because call refuses to run anything while it is false. From here on errors go
  // through fail, which clears it again.
  loaded = true;  // calls into the module are possible from here on

  auto fail = [&](const std::string& message) {
    error = message;
    reset_module();
    path = file_path;
    return false;
  };
  if (image.entry_point_rva() != 0) {
    // The arguments of a Windows DLL entry point: the module's base address, 1 for process attach,
    // and 0 for the reserved pointer. A zero result means the DLL declined to load.
    GuestCall attach = call(base + image.entry_point_rva(), {base, 1, 0});
    if (!attach.ok) return fail(file_path + ": the library entry point failed: " + attach.error);
    if (attach.eax == 0) return fail(file_path + ": the library entry point returned FALSE");
  }
  const uint32_t linkage_rva = image.export_rva("Linkage");
  const uint32_t import_rva = image.export_rva("ImportTable");
  if (linkage_rva == 0) return fail(file_path + " is not a gauge module: it exports no Linkage");
  if (import_rva == 0) return fail(file_path + " is not a gauge module: it exports no ImportTable");
  linkage = base + linkage_rva;
  // Walks the 8-byte entries up to identifier 0, and at most 64 of them, so a table without its
  // end mark cannot run on. The third entry, for example, is at offset 16.
  for (uint32_t entry = base + import_rva, n = 0; n < 64; entry += 8, ++n) {
    const uint32_t id = emu->u32(entry);
    if (id == 0) break;
    if (id == panel_services_entry) {
      services_entry = entry;
      break;
    }
  }
  if (services_entry == 0)
    return fail(file_path + " is not a gauge module: its ImportTable has no entry 0x0F for the panel services");
  // Must come before the init routine below, which may already call panel services through this
  // address.
  emu->write_u32(services_entry + 4, tables[0]);

  // Module init (Linkage offset 4), as a panel does once the table is in place.
  if (const uint32_t init = emu->u32(linkage + 4)) {
    GuestCall result = call(init, {});
    if (!result.ok) return fail(file_path + ": the module init routine failed: " + result.error);
  }
  // Leaves the log empty for the caller, without the calls made while loading. Mouse registrations
  // and key events from that time are kept.
  calls.clear();
  last_error.clear();
  return true;
}

void PanelHost::State::draw_element(Image& canvas, uint32_t e, bool lights) {
  const uint32_t flags = emu->u32(e + element_at::image_flags);
  // A hidden element is skipped before its callbacks run, so hiding one also leaves out whatever
  // its callback would do.
  if (flags & flag_hidden) return;
  // With the panel lights on, elements are drawn at the dimmed brightness, except luminous ones,
  // which keep their full brightness.
  const float brightness = lights && !(flags & flag_luminous) ? raster::dimmed : 1.0f;
  const uint32_t kind = emu->u32(e + element_at::type);
  const int x = emu->s32(e + element_at::x);
  const int y = emu->s32(e + element_at::y);
  const int pivot_x = emu->s32(e + element_at::pivot_x);
  const int pivot_y = emu->s32(e + element_at::pivot_y);

  // Handled before the bitmap lookup below, because a string needs no bitmap and would be dropped
  // there.
  if (kind == type::string) {
    const uint32_t max_chars = std::min(emu->u32(e + element_at::string_max_chars), max_text);
    // Empties the buffer and sets the guard afresh, so the text drawn is what the callback writes
    // this time and never a leftover from the last frame.
    const uint32_t buffer = prepare_text_buffer(e);
    if (buffer == 0) return;
    const std::vector<uint8_t> guard(guard_size, guard_byte);
    const uint32_t callback = emu->u32(e + element_at::string_callback);
    if (callback && !call(callback, {e}).ok) return;
    // Reads at most max_chars + 1 bytes, so text without a closing zero cannot pull in bytes from
    // behind the guard.
    const std::string text = emu->cstring(buffer, max_chars + 1);
    std::vector<uint8_t> after(guard_size);
    emu->read(buffer + max_chars + 1, after.data(), guard_size);
    if (after != guard) {
      // Stays set until the next load, so a single overrun in a long run is still reported at the
      // end.
      text_overrun = true;
      emu->write(buffer + max_chars + 1, guard.data(), guard_size);
    }
    raster::draw_text(canvas, text, x, y, emu->s32(e + element_at::string_box_w),
                      emu->s32(e + element_at::string_box_h),
                      from_colorref(emu->u32(e + element_at::string_colour1)), brightness);
    return;
  }

  const Image* bitmap = element_bitmap(e);
  if (!bitmap) return;
  switch (kind) {
    case type::static_image:
      raster::blit(canvas, *bitmap, x, y, true, brightness);
      break;
    case type::icon:
      raster::blit(canvas, *bitmap, x, y, false, brightness);
      break;
    case type::needle: {
      std::optional<double> value;
      // From version 700 the callback receives the element. Older needles name a callback that
      // receives the variable, which var_value_of handles. Without a callback both read the
      // refreshed value.
      if (version_of_element(e) >= 700) {
        const uint32_t callback = emu->u32(e + element_at::needle_callback);
        value = callback ? call_double(callback, {e}) : emu->f64(e + element_at::needle_var + var_value);
      } else {
        value = var_value_of(e, element_at::needle_var, element_at::needle_var_callback);
      }
      if (!value) return;
      const uint32_t table = emu->u32(e + element_at::needle_table);
      const uint32_t count = std::min(emu->u32(e + element_at::needle_points), max_points);
      if (table != 0 && count > 0) {
        std::vector<raster::CalibrationPoint> points(count);
        for (uint32_t i = 0; i < count; ++i) {
          // Calibration records are 24 bytes apart: x at 0, y at 4 and the value as a double at 8.
          // The third point therefore starts at table + 48.
          points[i].x = emu->s32(table + 24 * i);
          points[i].y = emu->s32(table + 24 * i + 4);
          points[i].value = emu->f64(table + 24 * i + 8);
        }
        // With a table, the direction comes from the face points and their values, so the value
        // need not be an angle.
        const double direction = raster::table_direction(points, x, y, *value);
        raster::draw_rotated(canvas, *bitmap, pivot_x, pivot_y, x, y, direction, brightness);
      } else {
        // Stored pointing up, turned clockwise by the value in degrees.
        raster::draw_rotated(canvas, *bitmap, pivot_x, pivot_y, x, y, *value, brightness);
      }
      break;
    }
    case type::slider: {
      const std::optional<double> dx =
          var_value_of(e, element_at::slider_x_var, element_at::slider_x_callback);
      const std::optional<double> dy =
          var_value_of(e, element_at::slider_y_var, element_at::slider_y_callback);
      // Both axes must give a value. If one callback fails, the slider is left out rather than
      // drawn at half of its position.
      if (!dx || !dy) return;
      const double sx = *dx * emu->f64(e + element_at::slider_x_scale);
      const double sy = *dy * emu->f64(e + element_at::slider_y_scale);
      // The sum is rounded once, with halves going away from zero: x = 10, a value of 1.25 and a
      // scale of 2 give 12.5 and so column 13.
      raster::blit(canvas, *bitmap, int(std::lround(x + sx)), int(std::lround(y + sy)), false, brightness);
      break;
    }
    case type::sprite: {
      const std::optional<double> rotation =
          var_value_of(e, element_at::sprite_rotation_var, element_at::sprite_rotation_callback);
      if (!rotation) return;
      // The scale turns the variable's units into degrees. Of the three variables refreshed for a
      // sprite, the rotation is the one that affects the picture here.
      const double degrees = *rotation * emu->f64(e + element_at::sprite_rotation_scale);
      // Turned counter-clockwise about the face point (pivot x, pivot y).
      raster::draw_rotated(canvas, *bitmap, pivot_x - x, pivot_y - y, pivot_x, pivot_y, -degrees, brightness);
      break;
    }
    default:
      break;
  }
}

PanelHost::PanelHost() : state_(std::make_unique<State>()) {}
// Defined here, where State is a complete type, as unique_ptr needs that to delete it.
PanelHost::~PanelHost() = default;

bool PanelHost::load(const std::string& path, std::string& error) { return state_->load(path, error); }

bool PanelHost::reload(std::string& error) {
  if (state_->path.empty()) {
    error = "no module to reload";
    return false;
  }
  // A copy, so that load does not work from a reference to the very member it assigns.
  const std::string path = state_->path;
  return state_->load(path, error);
}

bool PanelHost::loaded() const { return state_->loaded; }
const std::string& PanelHost::path() const { return state_->path; }

std::vector<std::string> PanelHost::export_names() const {
  std::vector<std::string> names;
  if (!state_->loaded) return names;
  // Exports known just by ordinal have no name and are left out.
  for (const pe::Export& e : state_->image.exports())
    if (!e.name.empty()) names.push_back(e.name);
  return names;
}

uint32_t PanelHost::export_address(const std::string& name) const {
  if (!state_->loaded) return 0;
  const uint32_t rva = state_->image.export_rva(name);
  return rva ? state_->emu->image_base() + rva : 0;
}

std::vector<std::string> PanelHost::gauge_names() const {
  std::vector<std::string> names;
  if (!state_->loaded) return names;
  for (size_t i = 0; i < max_gauges; ++i) {
    // The pointer array starts at offset 24 and ends at the first zero, so the third gauge's
    // header pointer is read at linkage + 32.
    const uint32_t header = state_->emu->u32(state_->linkage + 24 + 4 * uint32_t(i));
    if (header == 0) break;
    names.push_back(state_->emu->cstring(state_->emu->u32(header + header_at::name), 256));
  }
  return names;
}

uint32_t PanelHost::gauge_header(const std::string& name) const {
  if (!state_->loaded) return 0;
  for (size_t i = 0; i < max_gauges; ++i) {
    const uint32_t header = state_->emu->u32(state_->linkage + 24 + 4 * uint32_t(i));
    if (header == 0) break;
    // The match is exact, including case, and the first gauge wins if two share a name. The
    // 256-character limit is the same as in gauge_names, so a name taken from there is found here.
    if (state_->emu->cstring(state_->emu->u32(header + header_at::name), 256) == name) return header;
  }
  return 0;
}

uint32_t PanelHost::gauge_version(const std::string& name) const {
  const uint32_t header = gauge_header(name);
  return header ? read_u32(header + header_at::version) : 0;
}

uint32_t PanelHost::root_element(const std::string& name) const {
  const uint32_t header = gauge_header(name);
  if (!header) return 0;
  const uint32_t list = read_u32(header + header_at::element_list);
  // The header points to a list, and the root is that list's first entry; 0 stands for no gauge,
  // no list or an empty list.
  return list ? read_u32(list) : 0;
}

std::vector<uint32_t> PanelHost::chain(const std::string& name) const {
  const uint32_t root = root_element(name);
  return root ? state_->chain_from(root) : std::vector<uint32_t>{};
}

// These readers give 0 when no emulator exists, so lookups can be chained without testing for a
// module at each step.
uint8_t PanelHost::read_u8(uint32_t address) const { return state_->emu ? state_->emu->u8(address) : 0; }
uint32_t PanelHost::read_u32(uint32_t address) const { return state_->emu ? state_->emu->u32(address) : 0; }
int32_t PanelHost::read_s32(uint32_t address) const { return int32_t(read_u32(address)); }
float PanelHost::read_f32(uint32_t address) const { return state_->emu ? state_->emu->f32(address) : 0.0f; }
double PanelHost::read_f64(uint32_t address) const { return state_->emu ? state_->emu->f64(address) : 0.0; }

std::string PanelHost::read_string(uint32_t address, size_t max) const {
  return state_->emu ? state_->emu->cstring(address, max) : std::string();
}

std::vector<uint8_t> PanelHost::read_bytes(uint32_t address, size_t size) const {
  // Filled with zeros first, so without a module the caller still gets a vector of the size asked
  // for.
  std::vector<uint8_t> bytes(size, 0);
  if (state_->emu) state_->emu->read(address, bytes.data(), size);
  return bytes;
}

void PanelHost::write_u32(uint32_t address, uint32_t value) {
  if (state_->emu) state_->emu->write_u32(address, value);
}

std::vector<BitmapResource> PanelHost::bitmaps() const {
  std::vector<BitmapResource> out;
  if (!state_->loaded) return out;
  // Decodes each resource afresh and does not touch the cache. Resources with an empty image are
  // listed too, unlike in element_bitmap.
  for (const pe::Resource* r : state_->image.resources_of_type(pe::rt_bitmap)) out.push_back(State::decode(*r));
  return out;
}

std::optional<BitmapResource> PanelHost::bitmap(const std::string& name) const {
  if (!state_->loaded) return std::nullopt;
  const BitmapResource* b = state_->cached_bitmap(name);
  return b ? std::optional<BitmapResource>(*b) : std::nullopt;
}

std::map<std::string, std::string> PanelHost::version_strings() const {
  if (!state_->loaded) return {};
  for (const pe::Resource* r : state_->image.resources_of_type(pe::rt_version)) {
    pe::VersionInfo info;
    std::string error;
    // The first version resource that parses is used; ones that do not parse are passed over.
    if (pe::parse_version_info(r->data, info, error)) return info.strings;
  }
  return {};
}

std::vector<uint16_t> PanelHost::file_version() const {
  if (!state_->loaded) return {};
  for (const pe::Resource* r : state_->image.resources_of_type(pe::rt_version)) {
    pe::VersionInfo info;
    std::string error;
    if (pe::parse_version_info(r->data, info, error)) return info.file_version;
  }
  return {};
}

void PanelHost::set_number(uint32_t id, double value) {
  uint64_t bytes;
  // Stores the double's own bits, as the module reads the value field as 8 raw bytes: 1.0 is kept
  // as 0x3FF0000000000000.
  std::memcpy(&bytes, &value, 8);
  state_->store[id] = bytes;
}

// The upper four bytes are zero and not sign-extended: -1 is stored as 0x00000000FFFFFFFF. Read
// back as a double such a value is meaningless, so use set_number for variables that the module or
// the host reads as one.
void PanelHost::set_integer(uint32_t id, int32_t value) { state_->store[id] = uint32_t(value); }
void PanelHost::set_raw(uint32_t id, uint64_t bytes) { state_->store[id] = bytes; }
uint64_t PanelHost::raw(uint32_t id) const { return state_->stored(id); }

void PanelHost::start(const std::string& gauge) {
  call_routine(gauge, 0);
  call_routine(gauge, 1, read_u32(gauge_header(gauge) + header_at::default_size));
  call_routine(gauge, 2);
}

void PanelHost::frame(const std::string& gauge) {
  const uint32_t header = gauge_header(gauge);
  if (!header) return;
  // Before the callback and the routines, so that all of them see this frame's values.
  state_->refresh_element_vars(chain(gauge));
  if (read_u32(header + header_at::version) >= 700) {
    // Runs ahead of routines 3, 4 and 5, so what it changes in the gauge is already there when
    // they are called.
    if (const uint32_t callback = read_u32(header + header_at::gauge_callback)) call(callback, {header, 6, 0});
  }
  call_routine(gauge, 3);
  call_routine(gauge, 4, 0);
  call_routine(gauge, 5);
}

void PanelHost::kill(const std::string& gauge) { call_routine(gauge, 6); }

CallResult PanelHost::call(uint32_t function, std::initializer_list<uint32_t> args) {
  GuestCall result = state_->call(function, std::vector<uint32_t>(args));
  CallResult out;
  out.eax = result.eax;
  out.st0 = result.st0;
  out.ok = result.ok;
  return out;
}

// A missing gauge or a bad index is an error, but a null routine pointer is not: the result then
// keeps its defaults and last_error is untouched.
CallResult PanelHost::call_routine(const std::string& gauge, int index, uint32_t argument) {
  CallResult out;
  const uint32_t header = gauge_header(gauge);
  if (!header || index < 0 || index > 6) {
    out.ok = false;
    state_->last_error = "no gauge \"" + gauge + "\" or no routine " + std::to_string(index);
    return out;
  }
  const uint32_t routine = read_u32(header + header_at::routines + 4 * uint32_t(index));
  if (!routine) return out;  // nothing to call
  // install (1) and generate (4) take one argument; the others none.
  if (index == 1 || index == 4) return call(routine, {argument});
  return call(routine, {});
}

const std::vector<ServiceCall>& PanelHost::calls() const { return state_->calls; }

// Also forgets the last error, but keeps key events, the trapped offset and registrations, which
// last until the next load.
void PanelHost::clear_calls() {
  state_->calls.clear();
  state_->last_error.clear();
}

const std::vector<std::pair<uint32_t, uint32_t>>& PanelHost::key_events() const { return state_->key_events; }
std::optional<uint32_t> PanelHost::trapped_offset() const { return state_->trapped; }

void PanelHost::use_spare_table(bool spare) {
  // Changes just the pointer in the module's ImportTable; both tables stay in place, so switching
  // back needs no rebuild.
  if (state_->loaded) state_->emu->write_u32(state_->services_entry + 4, state_->tables[spare ? 1 : 0]);
}

std::vector<uint32_t> PanelHost::registered_mouse_lists() const {
  std::vector<uint32_t> lists;
  for (const auto& entry : state_->registered) lists.push_back(entry.first);
  return lists;
}

std::vector<ClickArea> PanelHost::click_areas(const std::string& gauge) const {
  std::vector<ClickArea> areas;
  const uint32_t header = gauge_header(gauge);
  if (!header) return areas;
  std::vector<uint32_t> lists;
  // A version 700 gauge names its mouse list in its header. For older ones the list is known only
  // after the module has registered it with this header, so before that there are no areas.
  if (read_u32(header + header_at::version) >= 700) {
    if (const uint32_t list = read_u32(header + header_at::mouse_rects)) lists.push_back(list);
  } else {
    for (const auto& entry : state_->registered)
      if (entry.second == header) lists.push_back(entry.first);
  }
  for (uint32_t list : lists) {
    for (size_t i = 0; i < max_mouse_rects; ++i) {
      // Records are 44 bytes apart, so the third starts at list + 88. The walk ends at the end
      // mark or at the record limit.
      const uint32_t rect = list + uint32_t(i) * mouse_rect_size;
      const uint32_t kind = read_u32(rect);
      if (kind == mouse_kind_end) break;
      // Other kinds of record are stepped over and do not end the list.
      if (kind != mouse_kind_area) continue;
      ClickArea a;
      a.x = read_s32(rect + 4);
      a.y = read_s32(rect + 8);
      a.width = read_s32(rect + 12);
      a.height = read_s32(rect + 16);
      a.cursor = read_s32(rect + 20);
      a.flags = read_u32(rect + 28);
      a.function = read_u32(rect + 36);
      areas.push_back(a);
    }
  }
  return areas;
}

bool PanelHost::click(const std::string& gauge, int x, int y, int held_frames) {
  // The areas are collected once, before any guest code runs, so a list that changes while the
  // button is held does not affect this click. The first area that contains the point takes it,
  // even if a later one overlaps.
  for (const ClickArea& a : click_areas(gauge)) {
    // The right and bottom edges lie outside: x = 10 with a width of 20 covers the columns 10 to
    // 29.
    if (!(x >= a.x && x < a.x + a.width && y >= a.y && y < a.y + a.height)) continue;
    // Mouse function arguments: the address of a host record holding the
    // face pixel {x, y}, and click_press or click_repeat.
    state_->emu->write_u32(state_->click_point, uint32_t(x));
    state_->emu->write_u32(state_->click_point + 4, uint32_t(y));
    if (a.function) call(a.function, {state_->click_point, click_press});
    // Each held frame runs the gauge first and then repeats the click. With held_frames = 3, a
    // repeating area gets one press and three repeats; the others get the press and three plain
    // frames.
    for (int i = 0; i < held_frames; ++i) {
      frame(gauge);
      if (a.repeats() && a.function) call(a.function, {state_->click_point, click_repeat});
    }
    // True means that an area was hit, even one without a function, or one whose function failed;
    // last_error tells about the failure.
    return true;
  }
  return false;
}

Image PanelHost::render(const std::string& gauge) {
  const uint32_t root = root_element(gauge);
  if (!root) return {};
  // The root's bitmap sets the size of the picture, so a gauge without one gives an empty image.
  // The root is also the first element drawn.
  const Image* face = state_->element_bitmap(root);
  if (!face) return {};
  Image canvas(face->width, face->height);
  const std::vector<uint32_t> elements = state_->chain_from(root);
  // Refreshes the variables itself, so a value set after the last frame already shows. Element
  // callbacks run while drawing, so rendering executes guest code and can change the module's
  // state.
  state_->refresh_element_vars(elements);
  // The variable is read as a double and cut to a whole number: 1.0 and 1.9 both switch the lights
  // on, 0.9 does not. Set it with set_number, since an integer 1 read as a double is almost zero.
  const bool lights = truncate_to_int32(as_double(state_->stored(lighting_variable))) == 1;
  for (uint32_t e : elements) state_->draw_element(canvas, e, lights);
  return canvas;
}

bool PanelHost::text_overrun() const { return state_->text_overrun; }

const std::string& PanelHost::last_error() const { return state_->last_error; }

}  // namespace host
