/*
 * Builds two tables of function pointers in guest memory and answers the calls a module makes
 * through them. A served slot's thunk copies its arguments from the guest stack and passes them to
 * serve, which logs the call and then acts on it. The other slots log the call, note their offset
 * in trapped_ and stop the emulator; the caller then fetches the offset with take_trap. Text
 * buffers and size records live in guest memory and are kept by element address, so a repeated
 * install reuses them.
 */
#include "host/module/panel_services.h"

#include <algorithm>

#include "host/emulate/emulator.h"
#include "host/base/hex.h"
#include "host/base/host_error.h"
#include "host/load/module_file.h"
#include "host/records/record_view.h"
#include "host/records/record_writer.h"
#include "host/records/record_offsets.h"

namespace host {
namespace {

namespace rec = records;

// 64 slots of 4 bytes make a 256-byte table, with offsets 0 to 252.
constexpr uint32_t table_slots = 64;

// Each served slot: its offset, name and number of 32-bit arguments.
struct Slot {
  // In bytes from the table's start; build_table steps by 4, so only a multiple of 4 is ever
  // matched.
  uint32_t offset;
  const char* name;
  int arguments;
};
// The argument count also sets how many bytes the thunk pops: 3 arguments, 12 bytes. A wrong count
// would leave the module's stack pointer off after the call.
constexpr Slot served_slots[] = {
    {service::query_elements, "query_elements", 1},
    {service::install_elements, "install_elements", 2},
    {service::initialize_elements, "initialize_elements", 1},
    {service::update_elements, "update_elements", 1},
    {service::generate_elements, "generate_elements", 2},
    {service::draw_elements, "draw_elements", 1},
    {service::kill_elements, "kill_elements", 1},
    {service::install_mouse_rects, "install_mouse_rects", 3},
    {service::register_mouse_rects, "register_mouse_rects", 2},
    {service::unregister_mouse_rects, "unregister_mouse_rects", 2},
    {service::send_key_event, "send_key_event", 2},
    {service::init_module_var, "init_module_var", 1},
    {service::refresh_module_var, "refresh_module_var", 1},
};

const Slot* served(uint32_t offset) {
  for (const Slot& slot : served_slots)
    if (slot.offset == offset) return &slot;
  return nullptr;
}

}  // namespace

const char* service::name(uint32_t offset) {
  const Slot* slot = served(offset);
  return slot ? slot->name : "";
}

PanelServices::PanelServices(const ModuleFile& file, Emulator& emu, const RecordView& records, RecordWriter& writer,
                             Simulator& simulator)
    : file_(file), emu_(emu), records_(records), writer_(writer), simulator_(simulator) {
  // Both tables serve the same slots and share all state; the number only tells them apart in the
  // log.
  tables_[0] = build_table(0);
  tables_[1] = build_table(1);
}

uint32_t PanelServices::build_table(int which) {
  const uint32_t address = emu_.allocate(table_slots * 4, 16);
  for (uint32_t offset = 0; offset < table_slots * 4; offset += 4) {
    uint32_t thunk;
    if (const Slot* slot = served(offset)) {
      const int count = slot->arguments;
      // The slot's values are captured by copy because the thunk outlives this loop. It also holds
      // this, so the object must stay at its address while the module can call it.
      thunk = emu_.add_function(uint16_t(4 * count), [this, which, offset, count](Emulator& e) {
        std::vector<uint32_t> args(size_t(count), 0);
        for (int i = 0; i < count; ++i) args[size_t(i)] = e.arg(i);
        serve(which, offset, std::move(args));
      });
    } else {
      thunk = emu_.add_function(0, [this, which, offset](Emulator& e) {
        // No argument count is known for such a slot, so the entry is logged without arguments.
        calls_.push_back({which, offset, {}});
        trapped_ = offset;
        e.stop("the module called panel service " + hex(offset, 2) + ", which the host does not serve");
      });
    }
    emu_.write_u32(address + offset, thunk);
  }
  return address;
}

void PanelServices::serve(int which, uint32_t offset, std::vector<uint32_t> arguments) {
  // Logged before it is served, and its arguments read from the log (by
  // position: serving may log more).
  calls_.push_back({which, offset, std::move(arguments)});
  const size_t logged = calls_.size() - 1;
  // Looks the entry up afresh each time, since a push_back may reallocate calls_ and leave a
  // reference dangling.
  auto arg = [&](size_t i) { return calls_[logged].args[i]; };
  switch (offset) {
    case service::install_elements:
      install_elements(arg(0));
      break;
    case service::register_mouse_rects: {
      const std::pair<uint32_t, uint32_t> entry{arg(0), arg(1)};
      // Registering the same pair again changes nothing: it keeps its first place and is not
      // listed twice.
      if (std::find(registered_.begin(), registered_.end(), entry) == registered_.end()) registered_.push_back(entry);
      break;
    }
    case service::unregister_mouse_rects:
      std::erase_if(registered_, [&](const auto& entry) { return entry.first == arg(0); });
      break;
    case service::send_key_event:
      key_events_.push_back({arg(0), arg(1)});
      // Recorded first, then the recorded event itself is passed on.
      simulator_.key_event(key_events_.back());
      break;
    case service::init_module_var:
    case service::refresh_module_var:
      refresh_var(arg(0));
      break;
    default:  // query, initialize, update, generate, draw, kill, install_mouse_rects: logged only
      break;
  }
}

void PanelServices::install_elements(uint32_t root) {
  // Every string element of the chain gets its text buffer now, so that its
  // callback has somewhere to write from the start.
  const RecordView& records = records_;
  for (uint32_t e : records.chain(root))
    if (records.element(e).type == rec::element_type::string) prepare_text_buffer(e);

  // A root of a version-610 gauge gets the address of a size record {tag, width, height}.
  const uint32_t header = records.element(root).gauge_header;
  // Version 700 gauges and roots without a header stop here, with their text buffers already
  // prepared.
  if (header == 0 || rec::gauge_header::from_700(records.version(header))) return;
  // A root seen for the first time gets a 0 entry, which leads to the allocation. Later installs
  // rewrite the same record.
  uint32_t& record = size_records_[root];
  if (record == 0) record = emu_.allocate(rec::host_image_record::size, 4);
  const auto [width, height] = file_.bitmap_size(records_.element(root).bitmap);
  writer_.size_record(root, record, width, height);
}

void PanelServices::refresh_var(uint32_t var) {
  const VarRecord record = records_.var(var);
  writer_.var_value(record, simulator_.variables().raw(record.id));
}

uint32_t PanelServices::prepare_text_buffer(uint32_t element) {
  // Capped at max_text: an element asking for 5000 characters gets 4096.
  const uint32_t max_chars = std::min(records_.string(element).max_chars, max_text);
  auto& [buffer, capacity] = text_buffers_[element];
  // A buffer is replaced only when the element asks for more than it holds. A smaller request
  // reuses it, with the guard moved down to follow the shorter text.
  if (buffer == 0 || capacity < max_chars) {
    buffer = emu_.allocate(max_chars + 1 + guard_size, 4);
    capacity = max_chars;
    if (buffer == 0) throw HostError("the host heap is exhausted: no room for a text buffer");
  }
  // Layout for 10 characters: text at 0 to 9, the terminator at 10 and the guard at 11 to 26, 27
  // bytes in all.
  std::vector<uint8_t> bytes(max_chars + 1 + guard_size, 0);
  std::fill(bytes.begin() + max_chars + 1, bytes.end(), guard_byte);
  emu_.write(buffer, bytes.data(), bytes.size());
  writer_.text_buffer(element, buffer);
  return buffer;
}

std::string PanelServices::text_of(uint32_t element, bool& guard_intact) {
  const auto found = text_buffers_.find(element);
  if (found == text_buffers_.end()) {
    // An element that never got a buffer reads as empty text with nothing overrun.
    guard_intact = true;
    return {};
  }
  const uint32_t buffer = found->second.first;
  // The element's limit is read again from guest memory, so it is capped at the buffer's capacity;
  // otherwise a raised limit would move the guard check past the allocation.
  const uint32_t max_chars = std::min(records_.string(element).max_chars, found->second.second);
  const std::vector<uint8_t> guard(guard_size, guard_byte);
  std::vector<uint8_t> after(guard_size);
  emu_.read(buffer + max_chars + 1, after.data(), guard_size);
  guard_intact = after == guard;
  if (!guard_intact) emu_.write(buffer + max_chars + 1, guard.data(), guard_size);
  return emu_.cstring(buffer, max_chars + 1);
}

}  // namespace host
