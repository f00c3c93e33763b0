#pragma once
// The stand-in panel host: loads a real gauge module (a 32-bit Windows DLL)
// into an x86 emulator, serves the panel-service table, keeps the variable
// store, runs a gauge's life, dispatches clicks and draws gauges.
//
// The host reads every record by byte offset from the module's memory, never
// through the module's own definitions, so what it shows is what the file
// holds.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/image.h"

namespace host {

// Byte offsets of the panel services the host serves. Every other slot of the
// table is a trap that stops the module and reports its offset.
namespace service {
constexpr uint32_t query_elements = 0x60;
constexpr uint32_t install_elements = 0x64;
constexpr uint32_t initialize_elements = 0x68;
constexpr uint32_t update_elements = 0x6C;
constexpr uint32_t generate_elements = 0x70;
constexpr uint32_t draw_elements = 0x74;
constexpr uint32_t kill_elements = 0x7C;
constexpr uint32_t install_mouse_rects = 0x80;
constexpr uint32_t register_mouse_rects = 0x84;
constexpr uint32_t unregister_mouse_rects = 0x88;
constexpr uint32_t send_key_event = 0x90;
constexpr uint32_t init_module_var = 0x98;
constexpr uint32_t refresh_module_var = 0xA0;
}  // namespace service

// One call the module made into a panel-service table.
struct ServiceCall {
  int table = 0;                // 0 = the host's main table, 1 = the spare table
  uint32_t offset = 0;          // byte offset of the slot called
  std::vector<uint32_t> args;   // the 32-bit arguments, in order
};

// A click area of a gauge's mouse rectangle list, as the host read it.
struct ClickArea {
  int x = 0, y = 0, width = 0, height = 0;
  int32_t cursor = 0;
  uint32_t flags = 0;
  uint32_t function = 0;        // guest address of the mouse function
  bool repeats() const { return (flags & 0x00200000u) != 0; }
};

// A bitmap resource of the module, decoded.
struct BitmapResource {
  std::string name;             // "4096" for numeric ids, else the name
  uint16_t language = 0;
  int bits_per_pixel = 0;
  Image image;
};

struct CallResult {
  uint32_t eax = 0;
  double st0 = 0;               // x87 ST(0) after the call, for functions returning a double
  bool ok = true;               // false if the module faulted or hit a trap
};

class PanelHost {
 public:
  PanelHost();
  ~PanelHost();
  PanelHost(const PanelHost&) = delete;
  PanelHost& operator=(const PanelHost&) = delete;

  // Loads a module: maps it into a fresh emulator, resolves its imports, calls
  // the library entry point (process attach), finds Linkage and ImportTable,
  // and writes the main table's address into ImportTable's first entry.
  // On failure returns false and sets error to one line naming the file and
  // the reason (missing file, not a 32-bit PE DLL, no Linkage export, ...).
  bool load(const std::string& path, std::string& error);
  // Loads the same file again from scratch: fresh module state.
  bool reload(std::string& error);
  bool loaded() const;
  const std::string& path() const;

  // ----- module and records -----
  std::vector<std::string> export_names() const;
  uint32_t export_address(const std::string& name) const;    // 0 if absent
  std::vector<std::string> gauge_names() const;              // from Linkage, in order
  uint32_t gauge_header(const std::string& name) const;      // 0 if unknown
  uint32_t gauge_version(const std::string& name) const;     // 700, 610, ...
  uint32_t root_element(const std::string& name) const;      // through the header's element list
  std::vector<uint32_t> chain(const std::string& name) const;  // element addresses from the root

  uint8_t read_u8(uint32_t address) const;
  uint32_t read_u32(uint32_t address) const;
  int32_t read_s32(uint32_t address) const;
  float read_f32(uint32_t address) const;
  double read_f64(uint32_t address) const;
  std::string read_string(uint32_t address, size_t max = 256) const;
  std::vector<uint8_t> read_bytes(uint32_t address, size_t size) const;
  void write_u32(uint32_t address, uint32_t value);

  // Resources of the module file.
  std::vector<BitmapResource> bitmaps() const;
  std::optional<BitmapResource> bitmap(const std::string& name) const;  // "4096" or "KI_FROM"
  // Fixed file version (major, minor, build, revision) and the string values
  // of the version resource, e.g. "FileDescription".
  std::map<std::string, std::string> version_strings() const;
  std::vector<uint16_t> file_version() const;

  // ----- variable store -----
  // One 8-byte value per identifier; refresh_module_var copies it into the
  // record. Numbers are doubles; integers are written as a 32-bit signed
  // integer in the first four bytes (identifiers the modules read as
  // integers). Unset identifiers read as 0.
  void set_number(uint32_t id, double value);
  void set_integer(uint32_t id, int32_t value);
  void set_raw(uint32_t id, uint64_t bytes);
  uint64_t raw(uint32_t id) const;

  // ----- gauge life -----
  // query, install, initialize (install argument: the gauge's default size).
  void start(const std::string& gauge);
  // One frame: the gauge callback with service code 6 (version 700, extra 0),
  // then update, generate (argument 0), draw.
  void frame(const std::string& gauge);
  void kill(const std::string& gauge);

  // Calls a function of the module with the standard calling convention.
  CallResult call(uint32_t function, std::initializer_list<uint32_t> args);
  // The lifecycle routine at header offset 12 + 4 * index (0 = query ... 6 = kill).
  CallResult call_routine(const std::string& gauge, int index, uint32_t argument = 0);

  // Calls the module made into the service tables since the last clear.
  const std::vector<ServiceCall>& calls() const;
  void clear_calls();
  // Key events sent with send_key_event: (event identifier, value).
  const std::vector<std::pair<uint32_t, uint32_t>>& key_events() const;
  // Set when the module called a slot the host does not serve.
  std::optional<uint32_t> trapped_offset() const;
  // Why the latest failed call into the module failed (fault, trap, endless
  // loop, missing result); cleared by clear_calls and by loading.
  const std::string& last_error() const;
  // Writes the address of a second, spare table into ImportTable (true) or the
  // main one back (false); calls through either are logged with its number.
  void use_spare_table(bool spare);
  // Mouse lists currently registered through register_mouse_rects (version 610).
  std::vector<uint32_t> registered_mouse_lists() const;

  // ----- clicks -----
  std::vector<ClickArea> click_areas(const std::string& gauge) const;
  // Sends a click at face pixel (x, y) to the first click area in list order
  // that contains it. held_frames > 0 keeps the button down for that many
  // further frames, repeating the call on areas with the repeat bit.
  // Returns false if no area contains the point.
  bool click(const std::string& gauge, int x, int y, int held_frames = 0);

  // ----- drawing -----
  // Draws the gauge's chain from the root at the bitmaps' native size, as the
  // elements and the variable store stand now (asks the element callbacks for
  // needle values and string texts).
  Image render(const std::string& gauge);
  // Set when a string callback wrote past the buffer the host gave it.
  bool text_overrun() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace host
