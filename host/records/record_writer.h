#pragma once
// The one writer into the records a module shares with its host, beside the
// read-only view: the few fields the host fills (a ModuleVar's value, a
// version-610 root's size record, a string's text buffer, the panel-service
// pointer of ImportTable) and the host's own records it hands the module (a
// root's image record, the click point). Each write goes to a field of a
// record the view recognises, by the same offsets and limits; a record that
// is not what the field needs is refused with a HostError rather than
// written. The bytes of a module's records the host writes are listed here
// too, for whoever checks that the module leaves the rest alone.
#include <cstdint>
#include <vector>

#include "host/records/record_view.h"

namespace host {

class Emulator;

// A stretch of a record: its offset from the record's start and its size.
struct OwnedBytes {
  uint32_t offset = 0;
  uint32_t size = 0;
};

// The stretches of an element's record that the host writes, whatever the
// module does: the value of every ModuleVar it carries, a version-610 root's
// size record, a string's text buffer.
std::vector<OwnedBytes> host_written_bytes(const RecordView& records, const ElementRecord& element);

class RecordWriter {
 public:
  explicit RecordWriter(Emulator& emu) : emu_(emu), records_(emu) {}

  // A ModuleVar's value: the variable's 8 stored bytes.
  void var_value(const VarRecord& var, uint64_t bytes);
  // A version-610 root's size record: the address of the host's image
  // record, filled with the face's size.
  void size_record(uint32_t root, uint32_t image_record, int width, int height);
  // A string element's text buffer.
  void text_buffer(uint32_t element, uint32_t buffer);
  // The pointer of the ImportTable entry that receives the service table.
  void services_pointer(uint32_t entry, uint32_t table);
  // The host's click point record {x, y}, which a mouse function reads.
  void click_point(uint32_t point, int x, int y);

 private:
  void write(uint32_t address, uint32_t value, const char* what);
  Emulator& emu_;
  RecordView records_;
};

}  // namespace host
