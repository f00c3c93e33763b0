#pragma once
// The panel-service table the host hands a module through ImportTable, and
// what the served slots do: element lists are logged, version-610 roots get
// their size record, string elements their guarded text buffers, mouse lists
// are registered, key events recorded and handed to the simulator's side, module variables refreshed from the
// variable store. Every slot the host does not serve is a trap that stops
// the call and reports the slot's offset.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/records/record_offsets.h"
#include "host/sim/simulator.h"

namespace host {

class Emulator;
class ModuleFile;
class RecordView;
class RecordWriter;

namespace service {
// The name of a served slot ("refresh_module_var"), or "" for a trap slot.
const char* name(uint32_t offset);
}  // namespace service

// One call the module made into a panel-service table.
struct ServiceCall {
  int table = 0;               // 0 = the host's main table, 1 = the spare table
  uint32_t offset = 0;         // byte offset of the slot called
  std::vector<uint32_t> args;  // the 32-bit arguments, in order
};

class PanelServices {
 public:
  // Guard bytes after each text buffer, to catch a string callback writing past it.
  static constexpr uint32_t guard_size = 16;
  static constexpr uint8_t guard_byte = 0xFD;
  // The longest text buffer the host hands out, whatever an element asks for.
  static constexpr uint32_t max_text = 4096;

  // Builds the main and the spare table in the module's emulator.
  PanelServices(const ModuleFile& file, Emulator& emu, const RecordView& records, RecordWriter& writer,
                Simulator& simulator);

  uint32_t table(int which) const { return tables_[which]; }

  const std::vector<ServiceCall>& calls() const { return calls_; }
  void clear_calls() { calls_.clear(); }
  const std::vector<KeyEvent>& key_events() const { return key_events_; }
  void clear_key_events() { key_events_.clear(); }
  // (mouse list, gauge header) pairs registered by version-610 gauges, in order.
  const std::vector<std::pair<uint32_t, uint32_t>>& registered_mouse_lists() const { return registered_; }

  // Copies the store's 8 bytes for the ModuleVar's identifier into its value field.
  void refresh_var(uint32_t var);
  // Gives a string element its text buffer (once), writes the buffer's
  // address into the element, empties the buffer and sets the guard bytes
  // after it. Returns the buffer's address.
  uint32_t prepare_text_buffer(uint32_t element);
  // The text in the element's buffer, and whether its guard bytes are intact
  // (they are set again either way).
  std::string text_of(uint32_t element, bool& guard_intact);
  // The offset of the trap slot the module called during the last call, if
  // any; reading it clears it.
  std::optional<uint32_t> take_trap() { return std::exchange(trapped_, std::nullopt); }

 private:
  uint32_t build_table(int which);
  void serve(int which, uint32_t offset, std::vector<uint32_t> args);
  void install_elements(uint32_t root);

  const ModuleFile& file_;
  Emulator& emu_;
  const RecordView& records_;
  RecordWriter& writer_;
  Simulator& simulator_;
  uint32_t tables_[2] = {};
  std::vector<ServiceCall> calls_;
  std::vector<KeyEvent> key_events_;
  std::optional<uint32_t> trapped_;
  std::vector<std::pair<uint32_t, uint32_t>> registered_;
  std::map<uint32_t, uint32_t> size_records_;                        // version-610 root -> host record
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> text_buffers_;  // string element -> (buffer, max chars)
};

}  // namespace host
