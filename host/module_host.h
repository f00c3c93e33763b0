#pragma once
// One module in the stand-in panel host: the one facade over loading a real
// gauge module (a 32-bit Windows DLL) into an x86 emulator, the
// panel-service table and variable store, a gauge's life and clicks, and
// drawing. A panel (host/panel/panel.h) holds one for each module file it places;
// the tool and the tests drive modules only through these two.
//
// Every operation that runs module code throws HostError when a call faults,
// traps, loops, breaks its calling convention or writes past a text buffer;
// the error names the module file, the gauge, the call and the reason.
//
// The host plays the simulator's side too (host/sim/simulator.h): a key event a
// module sends sets the variable the simulator would set.
//
// The host reads every record by byte offset (host/records/record_offsets.h) from the
// module's memory, never through the module's own definitions, so what it
// shows is what the file holds.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/module/gauge_calls.h"
#include "host/base/host_error.h"
#include "host/base/image.h"
#include "host/load/module_file.h"
#include "host/module/panel_services.h"
#include "host/records/record_view.h"
#include "host/records/record_writer.h"

namespace host {

class ModuleInstance;
class GaugePictures;

class ModuleHost {
 public:
  ModuleHost();
  // A host whose module plays the given simulator, shared with other hosts
  // (the modules of one panel); it must outlive this host.
  explicit ModuleHost(Simulator& shared);
  ~ModuleHost();
  ModuleHost(const ModuleHost&) = delete;
  ModuleHost& operator=(const ModuleHost&) = delete;

  // Loads a module: reads the file, maps it into a fresh emulator, resolves
  // its imports, calls the library entry point, finds Linkage and
  // ImportTable, writes the service table's address into ImportTable and
  // calls the module init routine. Throws HostError naming the file and the
  // reason (missing file, not a 32-bit PE DLL, no Linkage export, ...).
  void load(const std::string& path);
  // Loads a module held in memory in the same way; `name` stands for the
  // file in errors.
  void load_bytes(const std::string& name, std::vector<uint8_t> bytes);
  // Loads the same module again from scratch: fresh module state; the
  // variable store stays.
  void reload();
  // Blocks of straight-line code each call into a module may run before it
  // is abandoned as a runaway loop; takes effect from the next load.
  void set_block_budget(uint64_t blocks) { budget_ = blocks; }
  bool loaded() const;
  const std::string& path() const;

  // ----- module and records -----
  // The loaded module's records, read-only and typed (host/records/record_view.h).
  const RecordView& records() const;
  std::vector<std::string> export_names() const;
  uint32_t export_address(const std::string& name) const;    // 0 if absent
  std::vector<std::string> gauge_names() const;              // from Linkage, in order
  uint32_t gauge_header(const std::string& gauge) const;     // 0 if unknown
  uint32_t gauge_version(const std::string& gauge) const;    // 700, 610, ...; 0 if unknown
  uint32_t root_element(const std::string& gauge) const;     // through the header's element list
  std::vector<uint32_t> chain(const std::string& gauge) const;  // element addresses from the root
  std::pair<int, int> face_size(const std::string& gauge) const;  // the root bitmap's; 0, 0 if none

  uint8_t read_u8(uint32_t address) const;
  uint32_t read_u32(uint32_t address) const;
  int32_t read_s32(uint32_t address) const;
  float read_f32(uint32_t address) const;
  double read_f64(uint32_t address) const;
  std::string read_string(uint32_t address, size_t max = 256) const;
  std::vector<uint8_t> read_bytes(uint32_t address, size_t size) const;
  // The one writer into the loaded module's records, within the view's
  // limits (host/records/record_writer.h): the only way this facade writes
  // into the module's memory.
  RecordWriter& record_writer();

  // Resources of the module file.
  std::vector<BitmapResource> bitmaps() const;
  std::optional<BitmapResource> bitmap(const std::string& name) const;  // "4096" or "KI_FROM"
  std::map<std::string, std::string> version_strings() const;  // "FileDescription" -> ...
  std::vector<uint16_t> file_version() const;                  // major, minor, build, revision

  // ----- the simulator's side -----
  // Its variables, and what it does with key events (on unless
  // simulator().set_side(false) turns it off for a bare module).
  Simulator& simulator();
  const Simulator& simulator() const;
  // One 8-byte value per identifier, copied into a ModuleVar by
  // refresh_module_var. Unset identifiers read as 0.
  VariableStore& variables();
  const VariableStore& variables() const;
  // Shorthands for variables().set_number and friends.
  void set_number(uint32_t id, double value);
  void set_integer(uint32_t id, int32_t value);
  void set_raw(uint32_t id, uint64_t bytes);
  uint64_t raw(uint32_t id) const;

  // ----- gauge life -----
  // query, install (argument: the gauge's default size), initialize.
  void start(const std::string& gauge);
  // One frame: the gauge callback with service code 6 (version 700, extra 0),
  // then update, generate (argument 0), draw.
  void frame(const std::string& gauge);
  void kill(const std::string& gauge);

  // Calls a function of the module with the standard calling convention:
  // one that returns nothing or a 32-bit value, or (call_double) a double.
  // `what` names the call in an error ("function at 0x..." if empty).
  CallResult call(uint32_t function, std::initializer_list<uint32_t> args, const std::string& what = "");
  double call_double(uint32_t function, std::initializer_list<uint32_t> args, const std::string& what = "");
  // The lifecycle routine at header offset 12 + 4 * index (0 = query ... 6 = kill);
  // install (1) and generate (4) get `argument`, the others nothing.
  CallResult call_routine(const std::string& gauge, int index, uint32_t argument = 0);
  // Runs a string element's callback into the host's guarded text buffer and
  // returns the text; throws if the callback writes past the buffer.
  std::string element_text(const std::string& gauge, uint32_t element);
  // The value a needle element turns by, from its callback or variable.
  double needle_value(const std::string& gauge, uint32_t element);

  // Calls the module made into the service tables since the last clear.
  const std::vector<ServiceCall>& calls() const;
  void clear_calls();
  // Key events sent with send_key_event, in order.
  const std::vector<KeyEvent>& key_events() const;
  // Forgets them, for a caller that takes them as they come and runs for
  // hours.
  void clear_key_events();
  // Writes the address of a second, spare table into ImportTable (true) or the
  // main one back (false); calls through either are logged with its number.
  void use_spare_table(bool spare);
  // Mouse lists currently registered through register_mouse_rects (version 610).
  std::vector<uint32_t> registered_mouse_lists() const;
  // The mouse lists the host takes the gauge's clicks from (host/module/gauge_calls.h).
  std::vector<uint32_t> mouse_lists(const std::string& gauge) const;

  // Notes guest reads of [address, address + size) from now on (a search's
  // slow path), and takes the addresses of the watched ranges read since
  // they were last taken.
  void watch_reads(uint32_t address, uint32_t size);
  std::set<uint32_t> take_watched_reads();
  // Counts the instructions the module's own code executes (panel services
  // not counted) from the next call on; costs nothing unless turned on.
  void count_instructions(bool on);
  uint64_t instructions_counted() const;
  // The calls into the module made while counting since the last reset, in
  // order, each with its own count (the four calls of a frame each apart).
  const std::vector<CountedCall>& counted_calls() const;
  void reset_count();

  // ----- clicks -----
  std::vector<ClickArea> click_areas(const std::string& gauge) const;
  // The click area a click at face pixel (x, y) goes to: the first in list
  // order that contains it; none if no area does.
  std::optional<ClickArea> click_area_at(const std::string& gauge, int x, int y) const;
  // Sends a click at face pixel (x, y) to the first click area in list order
  // that contains it: one call at the press. held_frames > 0 keeps the
  // button down for that many further frames of the gauge, repeating the
  // call on areas with the repeat bit as repeats_after_held_frame says.
  // Returns false if no area contains the point.
  [[nodiscard]] bool click(const std::string& gauge, int x, int y, int held_frames = 0);
  // The two halves of a click, for a caller that runs its own frames while
  // the button is down: the press (false if no area contains the point),
  // and, after each frame, the button still down at the pressed pixel. The
  // host counts the frames held since the press, so the halves repeat
  // exactly as the whole click does; true while the button is held on an
  // area with the repeat bit, whether or not this frame repeated the call.
  [[nodiscard]] bool press(const std::string& gauge, int x, int y);
  bool repeat_press(const std::string& gauge, int x, int y);

  // ----- drawing -----
  // Draws the gauge's chain from the root at the bitmaps' native size, as the
  // elements and the variable store stand now (asks the element callbacks for
  // needle values and string texts).
  [[nodiscard]] Image render(const std::string& gauge);
  // The same drawn at width x height from the module's bitmaps (resampled
  // to that size once and kept; needles turned at that size). A gauge whose
  // elements' values, texts, bitmaps, places and lighting did not change
  // since its last picture at that size is not drawn again (its element
  // callbacks still run). Valid until the next call of render or picture.
  // With `number`, the picture's number: each picture drawn gets a new
  // one, larger than any before on this host, and a picture given again
  // unchanged keeps its own, so a caller that kept a copy knows it is the
  // same.
  [[nodiscard]] const Image& picture(const std::string& gauge, int width, int height, uint64_t* number = nullptr);

 private:
  ModuleInstance& module() const;  // throws if nothing is loaded
  // Runs work on the loaded module; a HostError from it names the module file.
  template <typename Work>
  auto in_module(Work&& work);
  std::string path_;
  std::vector<uint8_t> bytes_;  // the module's bytes when loaded from memory
  uint64_t budget_;
  Simulator own_simulator_;
  Simulator* simulator_;  // own_simulator_, or one shared with other hosts
  std::unique_ptr<ModuleInstance> module_;
  std::unique_ptr<GaugePictures> pictures_;  // belongs to the module loaded
  uint64_t pictures_before_ = 0;  // pictures drawn for the modules loaded before
  // The button pressed on a click area and not pressed anew since, with the
  // frames it has been held.
  struct HeldButton {
    std::string gauge;
    int x = 0, y = 0;
    int frames = 0;
  };
  std::optional<HeldButton> held_;
};

}  // namespace host
