// The host's writes into a module's records go through one writer, to the
// fields the host fills and only where the record has them; and the mouse
// lists the host uses for a gauge are that gauge's own.
#include <gtest/gtest.h>

#include "host/module/module_instance.h"
#include "host/module/panel_services.h"
#include "host/records/record_writer.h"
#include "tests/support/module_records.h"

namespace {

namespace rec = host::records;

// A field written to a record of the wrong kind would land on a field of
// the module's own (a needle's source, say): refused, the bytes unchanged.
TEST(RecordWriter, RefusesAFieldTheRecordLacks) {
  host::Simulator simulator;
  host::ModuleInstance module(host::ModuleFile(test::module_path("navrecv")), simulator);
  const uint32_t header = module.gauge_header("ki204");
  const std::vector<uint32_t> chain = module.chain(header);
  uint32_t needle = 0;
  for (uint32_t e : chain)
    if (module.records().element(e).type == rec::element_type::needle) needle = e;
  ASSERT_NE(needle, 0u);
  const uint32_t root = chain.at(0);
  const uint64_t before = module.emu().u64(needle + rec::string::text_buffer);
  const uint32_t root_before = module.emu().u32(root + rec::static_image::size_record);

  EXPECT_THROW(module.writer().text_buffer(needle, 0x1234), host::HostError) << "a needle has no text buffer";
  EXPECT_THROW(module.writer().size_record(root, 0x1234, 10, 10), host::HostError)
      << "a version-700 root has no size record";
  EXPECT_THROW(module.writer().size_record(needle, 0x1234, 10, 10), host::HostError) << "nor has a needle";
  EXPECT_EQ(module.emu().u64(needle + rec::string::text_buffer), before);
  EXPECT_EQ(module.emu().u32(root + rec::static_image::size_record), root_before);
}

// What tests write into a gauge's elements goes through the writer too,
// within the record: a field past the end of the element's record, or one
// of the bytes the host fills, is refused and the bytes stay; the hidden
// bit changes alone.
TEST(RecordWriter, TestWritesStayWithinTheElementsOwnFields) {
  host::ModuleHost host;
  ASSERT_NO_THROW(host.load(test::module_path("navrecv")));
  uint32_t needle = 0, string = 0;
  for (uint32_t e : host.chain("ki204")) {
    const uint32_t type = host.read_u32(e + rec::element::type);
    if (type == rec::element_type::needle && !needle) needle = e;
    if (type == rec::element_type::string && !string) string = e;
  }
  ASSERT_NE(needle, 0u);
  ASSERT_NE(string, 0u);
  host::RecordWriter& writer = host.record_writer();
  const struct {
    uint32_t element, offset;
    const char* why;
  } refused[] = {
      {needle, rec::needle::size_700, "past a needle's record"},
      {needle, rec::needle::size_700 - 2, "across a needle's end"},
      {needle, rec::needle::source + rec::module_var::value, "a ModuleVar's value, which the host refreshes"},
      {needle, rec::needle::source + rec::module_var::value + 6, "the value's upper half"},
      {string, rec::string::sources[2] + rec::module_var::value + 4, "a string's third variable's value"},
      {string, rec::string::text_buffer, "a string's text buffer"},
      {string, rec::string::size, "past a string's record"},
  };
  for (const auto& r : refused) {
    const std::vector<uint8_t> before = host.read_bytes(r.element, 400);
    EXPECT_THROW(writer.element_field(r.element, r.offset, 0x12345678), host::HostError) << r.why;
    EXPECT_EQ(host.read_bytes(r.element, 400), before) << r.why;
  }
  writer.element_field(needle, rec::needle::size_700 - 4, 0x12345678);
  EXPECT_EQ(host.read_u32(needle + rec::needle::size_700 - 4), 0x12345678u) << "the needle's last word is its own";
  writer.element_field(string, rec::string::box_width, 77);
  EXPECT_EQ(host.read_u32(string + rec::string::box_width), 77u);

  const uint32_t flags = host.read_u32(needle + rec::element::image_flags);
  writer.hidden(needle, true);
  EXPECT_EQ(host.read_u32(needle + rec::element::image_flags), flags | rec::image_flag::hidden);
  writer.hidden(needle, false);
  EXPECT_EQ(host.read_u32(needle + rec::element::image_flags), flags & ~rec::image_flag::hidden);
}

// Another version-610 gauge's list registered after the ammeter's: the
// ammeter's clicks, and what `records` shows of them, stay on its own list.
TEST(RecordWriter, AGaugesMouseListsAreItsOwn) {
  host::ModuleHost host;
  ASSERT_NO_THROW(host.load(test::module_path("ampmeter")));
  host.start("ampmeter");
  const std::vector<uint32_t> own = host.mouse_lists("ampmeter");
  ASSERT_EQ(own.size(), 1u);
  const uint32_t table = host.read_u32(host.export_address("ImportTable") + rec::import_table::pointer);
  const uint32_t register_lists = host.read_u32(table + host::service::register_mouse_rects);
  const uint32_t other_header = host.gauge_header("ampmeter") + 4, other_list = own[0] + rec::mouse_rect::size;
  host.call(register_lists, {other_list, other_header}, "register_mouse_rects of another gauge");
  EXPECT_EQ(host.mouse_lists("ampmeter"), own);
}

}  // namespace
