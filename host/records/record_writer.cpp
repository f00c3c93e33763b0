#include "host/records/record_writer.h"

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

}  // namespace

std::vector<OwnedBytes> host_written_bytes(const RecordView& records, const ElementRecord& element) {
  std::vector<OwnedBytes> bytes;
  for (const VarRecord& var : records.embedded_vars(element))
    bytes.push_back({var.address - element.address + rec::module_var::value, 8});
  if (is_610_root(records, element)) bytes.push_back({rec::static_image::size_record, 4});
  if (element.type == rec::element_type::string) bytes.push_back({rec::string::text_buffer, 4});
  return bytes;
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

}  // namespace host
