#pragma once
// The one read-only view of the records a module shares with its host:
// gauge headers of either version, element chains, each element's body,
// calibration tables, failure lists and mouse lists, read from the module's
// memory by the host's own offsets (host/records/record_offsets.h) and typed. Every walk
// over a list stops at one set of limits, so a broken record cannot hang or
// flood the host. The renderer, a gauge's life, and every command of the
// tool read records through this view and nowhere else.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/records/record_offsets.h"

namespace host {

class Emulator;

// Limits on walks over module records.
namespace record_limits {
constexpr size_t gauges = 256;               // gauges listed by Linkage
constexpr size_t chain = 4096;               // elements in a chain
constexpr uint32_t calibration_points = 256; // points of a needle's table
constexpr size_t failure_records = 64;       // records of a failure list, its end included
constexpr size_t mouse_rects = 1024;         // records of a mouse list, its end included
constexpr size_t import_entries = 64;        // ImportTable entries
constexpr size_t name_chars = 256;           // a gauge's name
}  // namespace record_limits

// A ModuleVar: where it is, and the variable it names (0: none).
struct VarRecord {
  uint32_t address = 0;
  uint32_t id = 0;
};

// The ModuleVars embedded in one element, as many as its type carries (a
// string and a sprite carry the most); held in place, since the host asks
// for them for every element before every frame.
class EmbeddedVars {
 public:
  static constexpr size_t most = 3;
  void push_back(const VarRecord& var) { vars_[count_++] = var; }
  const VarRecord* begin() const { return vars_.data(); }
  const VarRecord* end() const { return vars_.data() + count_; }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

 private:
  std::array<VarRecord, most> vars_{};
  size_t count_ = 0;
};

// A variable an element reads, with the callback that may stand between
// (0: none) and, for sliders and sprites, its scale.
struct SourceRecord {
  VarRecord var;
  uint32_t callback = 0;
  double scale = 0;
};

struct GaugeHeaderRecord {
  uint32_t address = 0;
  uint32_t version = 0;
  std::string name;
  uint32_t root = 0;  // the element the header's element list names
  std::array<uint32_t, 7> routines{};  // query ... kill, as records::Routine numbers them
  uint32_t default_size = 0;
  // Version 700 on only; 0 for older headers.
  uint32_t mouse_rects = 0;
  uint32_t gauge_callback = 0;
  // Version 700 and later carry the mouse list and gauge callback.
  bool v700() const { return records::gauge_header::from_700(version); }
  uint32_t size() const { return v700() ? records::gauge_header::size_700 : records::gauge_header::size_610; }
  uint32_t routine(records::Routine r) const { return routines[size_t(r)]; }
};

struct ElementRecord {
  uint32_t address = 0;
  uint32_t type = 0;
  int32_t bitmap = 0;
  int32_t x = 0, y = 0, pivot_x = 0, pivot_y = 0;
  uint32_t gauge_header = 0;
  uint32_t next_list = 0;
  uint32_t failures = 0;
  uint32_t image_flags = 0;
  bool hidden() const { return image_flags & records::image_flag::hidden; }
  bool luminous() const { return image_flags & records::image_flag::luminous; }
};

struct NeedleRecord {
  VarRecord source;
  // The callback the host asks for the value: the element callback from
  // version 700 on, taking the element; before, the variable callback,
  // taking the ModuleVar. 0: none, the variable's value is used.
  uint32_t callback = 0;
  bool callback_takes_element = false;
  uint32_t table = 0;
  uint32_t point_count = 0;
};

struct StringRecord {
  std::array<VarRecord, 3> sources;
  uint32_t text_buffer = 0;
  int32_t box_width = 0, box_height = 0;
  uint32_t colour = 0;  // the first colour, Windows order (red in the low byte)
  uint32_t max_chars = 0;
  uint32_t callback = 0;
};

struct SliderRecord {
  SourceRecord x, y;
};

struct SpriteRecord {
  SourceRecord rotation;
};

struct CalibrationPointRecord {
  int32_t x = 0, y = 0;
  double value = 0, fourth = 0;
};

struct FailureRecordView {
  uint32_t key = 0, action = 0;
};

struct MouseRectRecord {
  uint32_t address = 0;
  uint32_t kind = 0;
  int32_t x = 0, y = 0, width = 0, height = 0;
  int32_t cursor = 0;
  uint32_t help_id = 0;
  uint32_t flags = 0;
  uint32_t function = 0;
};

class RecordView {
 public:
  explicit RecordView(const Emulator& emu) : emu_(emu) {}

  // The gauge headers Linkage lists, in order.
  std::vector<uint32_t> gauge_headers(uint32_t linkage) const;
  // Linkage's module init routine (0: none).
  uint32_t module_init(uint32_t linkage) const;
  // The ImportTable entry of that identifier, or 0 if the table ends first.
  uint32_t import_entry(uint32_t import_table, uint32_t id) const;
  GaugeHeaderRecord header(uint32_t address) const;
  // Single fields of a header, for callers that must read one at the moment
  // they use it (a routine may change what the next one finds).
  uint32_t version(uint32_t header) const;
  uint32_t root(uint32_t header) const;
  uint32_t routine(uint32_t header, records::Routine r) const;
  uint32_t gauge_callback(uint32_t header) const;  // 0 before version 700
  uint32_t mouse_rects(uint32_t header) const;     // 0 before version 700
  // Element addresses from the root along each element's next list.
  std::vector<uint32_t> chain(uint32_t root) const;
  ElementRecord element(uint32_t address) const;
  // An element's type alone (every frame reads it for each element).
  uint32_t element_type(uint32_t address) const;
  // The version of the gauge an element belongs to, through its header field.
  uint32_t element_version(uint32_t element) const;

  // Element bodies; each reads the body of an element of that type.
  NeedleRecord needle(uint32_t element) const;
  StringRecord string(uint32_t element) const;
  SliderRecord slider(uint32_t element) const;
  SpriteRecord sprite(uint32_t element) const;
  VarRecord var(uint32_t address) const;
  // A ModuleVar's value field read as a double.
  double value(const VarRecord& var) const;
  // The ModuleVars an element of its type carries, whatever they name: the
  // variables the host refreshes before it draws.
  EmbeddedVars embedded_vars(const ElementRecord& element) const;
  EmbeddedVars embedded_vars(uint32_t element) const;  // reads the element's type alone
  // The size of an element's record: its header and its type's body.
  static uint32_t element_size(uint32_t type, bool v700);

  std::vector<CalibrationPointRecord> calibration(const NeedleRecord& needle) const;
  // A failure list up to and including its ending record (key 0).
  std::vector<FailureRecordView> failure_list(uint32_t list) const;
  // A mouse list up to and including its end-of-list record.
  std::vector<MouseRectRecord> mouse_list(uint32_t list) const;

 private:
  SourceRecord source(uint32_t element, uint32_t var, uint32_t callback, uint32_t scale) const;
  EmbeddedVars embedded_vars(uint32_t element, uint32_t type) const;
  const Emulator& emu_;
};

}  // namespace host
