#include "host/records/record_writer.h"

#include <set>
#include <string>

#include "host/emulate/emulator.h"
#include "host/base/hex.h"
#include "host/base/host_error.h"

namespace host {
namespace {
namespace rec = records;

// A version-610 root: the first element of a gauge whose header is older
// than version 700; only such an element gets a size record.
bool is_610_root(const RecordView& records, const ElementRecord& element) {
  return element.type == rec::element_type::static_image && element.gauge_header != 0 &&
         !rec::gauge_header::from_700(records.version(element.gauge_header)) &&
         records.root(element.gauge_header) == element.address;
}

// A stretch of a record: its offset from the record's start and its size.
struct OwnedBytes {
  uint32_t offset = 0;
  uint32_t size = 0;
};

// The stretches of an element's record that the host writes, whatever the
// module does: the value of every ModuleVar it carries, a version-610 root's
// size record, a string's text buffer.
std::vector<OwnedBytes> host_written_bytes(const RecordView& records, const ElementRecord& element) {
  std::vector<OwnedBytes> bytes;
  for (const VarRecord& var : records.embedded_vars(element))
    bytes.push_back({var.address - element.address + rec::module_var::value, 8});
  if (is_610_root(records, element)) bytes.push_back({rec::static_image::size_record, 4});
  if (element.type == rec::element_type::string) bytes.push_back({rec::string::text_buffer, 4});
  return bytes;
}

uint32_t element_record_size(const RecordView& records, const ElementRecord& element) {
  return RecordView::element_size(element.type, rec::gauge_header::from_700(records.element_version(element.address)));
}

}  // namespace

std::vector<KeptRecord> records_kept(const RecordView& records, uint32_t header_address) {
  const auto whole_record = [](std::string what, uint32_t address, uint32_t size) {
    return KeptRecord{std::move(what), address, std::vector<uint8_t>(size, 0xFF)};
  };
  std::vector<KeptRecord> out;
  const GaugeHeaderRecord header = records.header(header_address);
  out.push_back(whole_record("the header", header.address, header.size()));
  const std::vector<uint32_t> chain = records.chain(header.root);
  std::set<uint32_t> failure_lists;
  for (size_t i = 0; i < chain.size(); ++i) {
    const ElementRecord e = records.element(chain[i]);
    const std::string what = "element " + std::to_string(i);
    if (e.type == rec::element_type::needle) {
      const NeedleRecord needle = records.needle(e.address);
      if (const size_t points = records.calibration(needle).size())
        out.push_back(whole_record(what + "'s calibration table", needle.table,
                                   uint32_t(points) * rec::calibration_point::size));
    }
    KeptRecord element = whole_record(what, e.address, RecordView::element_size(e.type, header.v700()));
    for (const OwnedBytes& owned : host_written_bytes(records, e))
      for (uint32_t b = owned.offset; b < owned.offset + owned.size && b < element.kept.size(); ++b)
        element.kept[b] = 0;
    for (uint32_t b = 0; b < 4; ++b)  // the flags word, little-endian
      element.kept[rec::element::image_flags + b] &= uint8_t(~(rec::image_flag::hidden >> (8 * b)));
    out.push_back(std::move(element));
    if (e.failures) failure_lists.insert(e.failures);
  }
  for (uint32_t list : failure_lists)
    out.push_back(
        whole_record("a failure list", list, uint32_t(records.failure_list(list).size()) * rec::failure_record::size));
  if (header.mouse_rects)
    out.push_back(whole_record("the mouse list", header.mouse_rects,
                               uint32_t(records.mouse_list(header.mouse_rects).size()) * rec::mouse_rect::size));
  return out;
}

void RecordWriter::write(uint32_t address, uint32_t value, const char* what) {
  if (!emu_.write_u32(address, value))
    throw HostError(std::string("cannot write ") + what + " at " + hex(address) + ": the memory is not the module's");
}

void RecordWriter::var_value(const VarRecord& var, uint64_t bytes) {
  if (!emu_.write_u64(var.address + rec::module_var::value, bytes))
    throw HostError("cannot write the value of the ModuleVar at " + hex(var.address) + ": the memory is not the module's");
}

void RecordWriter::size_record(uint32_t root, uint32_t image_record, int width, int height) {
  if (!is_610_root(records_, records_.element(root)))
    throw HostError("the element at " + hex(root) + " is not the root of a version-610 gauge: no size record");
  write(image_record + rec::host_image_record::tag, rec::host_image_record::tag_word, "an image record");
  write(image_record + rec::host_image_record::width, uint32_t(width), "an image record");
  write(image_record + rec::host_image_record::height, uint32_t(height), "an image record");
  write(root + rec::static_image::size_record, image_record, "a size record");
}

void RecordWriter::text_buffer(uint32_t element, uint32_t buffer) {
  if (records_.element(element).type != rec::element_type::string)
    throw HostError("the element at " + hex(element) + " is not a string: no text buffer");
  write(element + rec::string::text_buffer, buffer, "a text buffer");
}

void RecordWriter::services_pointer(uint32_t entry, uint32_t table) {
  write(entry + rec::import_table::pointer, table, "the service table");
}

void RecordWriter::click_point(uint32_t point, int x, int y) {
  write(point + rec::click_point::x, uint32_t(x), "the click point");
  write(point + rec::click_point::y, uint32_t(y), "the click point");
}

void RecordWriter::hidden(uint32_t element, bool hidden) {
  const uint32_t flags = records_.element(element).image_flags & ~rec::image_flag::hidden;
  write(element + rec::element::image_flags, hidden ? flags | rec::image_flag::hidden : flags, "an element's flags");
}

void RecordWriter::element_field(uint32_t element, uint32_t offset, uint32_t value) {
  const ElementRecord e = records_.element(element);
  const uint32_t size = element_record_size(records_, e);
  if (offset > size || size - offset < 4)
    throw HostError("the element at " + hex(element) + " has no field at offset " + std::to_string(offset) + ": its " +
                    rec::element_type::name(e.type) + " record is " + std::to_string(size) + " bytes");
  for (const OwnedBytes& owned : host_written_bytes(records_, e))
    if (offset < owned.offset + owned.size && owned.offset < offset + 4)
      throw HostError("the field at offset " + std::to_string(offset) + " of the element at " + hex(element) +
                      " is the host's to fill");
  write(element + offset, value, "an element's field");
}

void RecordWriter::link(uint32_t element, uint32_t list, uint32_t next) {
  if (list) write(list, next, "a next list");
  write(element + rec::element::next_list, list, "an element's next list");
}

}  // namespace host
