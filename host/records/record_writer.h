#pragma once
// The one writer into the records a module shares with its host, beside the
// read-only view: the few fields the host fills (a ModuleVar's value, a
// version-610 root's size record, a string's text buffer, the panel-service
// pointer of ImportTable) and the host's own records it hands the module (a
// root's image record, the click point). Each write goes to a field of a
// record the view recognises, by the same offsets and limits; a record that
// is not what the field needs is refused with a HostError rather than
// written. Tests that put a gauge in a state, or hand the host a broken
// element, write through it too, within the same limits.
//
// Here too is the rule of what a module may change of its own records while
// it runs (records_kept): an element's hidden bit, and nothing else but the
// bytes the host writes.
#include <cstdint>
#include <string>
#include <vector>

#include "host/records/record_view.h"

namespace host {

class Emulator;

// A record of a gauge and, byte by byte, the bits of it the module must
// keep as they are.
struct KeptRecord {
  std::string what;  // "the header", "element 2", "element 2's calibration table", ...
  uint32_t address = 0;
  std::vector<uint8_t> kept;  // one mask a byte
};

// The records of the gauge whose header is at `header`, where they stand, and
// what of them the module must keep while it runs: all of its header, its
// needles' calibration tables, its failure lists and its mouse list, and all
// of each element of its chain but the hidden bit, which the module sets to
// show and hide it, and the bytes the host writes. In that order, the
// elements in chain order.
std::vector<KeptRecord> records_kept(const RecordView& records, uint32_t header);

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

  // For tests, which set up a gauge's state or hand the host a broken
  // element:
  // An element's hidden bit, as its module sets it; the rest of the flags
  // word stays.
  void hidden(uint32_t element, bool hidden);
  // A 32-bit field of an element's record, any value: refused unless the
  // field lies within the record of the element's type and version (as the
  // element stands, so write the type and header first), and for the bytes
  // the host fills (those have their own operations above).
  void element_field(uint32_t element, uint32_t offset, uint32_t value);
  // Makes `next` follow `element` in its chain: `list`, a next list of one
  // entry, names it, and the element names the list; list 0 ends the chain
  // at the element.
  void link(uint32_t element, uint32_t list, uint32_t next);

 private:
  void write(uint32_t address, uint32_t value, const char* what);
  Emulator& emu_;
  RecordView records_;
};

}  // namespace host
