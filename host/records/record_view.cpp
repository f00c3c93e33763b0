#include "host/records/record_view.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <span>

#include "host/emulate/emulator.h"

namespace host {
namespace {
namespace rec = records;

// The records of a list of `size`-byte records from `list` up to and
// including the one `ends` recognises, at most `limit`; none for list 0.
template <typename Read, typename Ends>
auto read_list(uint32_t list, uint32_t size, size_t limit, Read read, Ends ends) {
  std::vector<decltype(read(list))> records;
  for (size_t i = 0; list && i < limit; ++i) {
    records.push_back(read(list + uint32_t(i) * size));
    if (ends(records.back())) break;
  }
  return records;
}

}  // namespace

std::vector<uint32_t> RecordView::gauge_headers(uint32_t linkage) const {
  std::vector<uint32_t> headers;
  for (uint32_t i = 0; i < record_limits::gauges; ++i) {
    const uint32_t header = emu_.u32(linkage + rec::linkage::gauges + rec::pointer_size * i);
    if (header == 0) break;
    headers.push_back(header);
  }
  return headers;
}

uint32_t RecordView::module_init(uint32_t linkage) const { return emu_.u32(linkage + rec::linkage::module_init); }

uint32_t RecordView::import_entry(uint32_t import_table, uint32_t id) const {
  for (uint32_t n = 0; n < record_limits::import_entries; ++n) {
    const uint32_t entry = import_table + n * rec::import_table::entry_size;
    const uint32_t entry_id = emu_.u32(entry + rec::import_table::id);
    if (entry_id == 0) break;
    if (entry_id == id) return entry;
  }
  return 0;
}

GaugeHeaderRecord RecordView::header(uint32_t address) const {
  GaugeHeaderRecord h;
  h.address = address;
  h.version = version(address);
  h.name = emu_.cstring(emu_.u32(address + rec::gauge_header::name), record_limits::name_chars);
  h.root = root(address);
  for (size_t r = 0; r < h.routines.size(); ++r) h.routines[r] = routine(address, rec::Routine(r));
  h.default_size = emu_.u32(address + rec::gauge_header::default_size);
  h.mouse_rects = mouse_rects(address);
  h.gauge_callback = gauge_callback(address);
  return h;
}

uint32_t RecordView::version(uint32_t header) const { return emu_.u32(header + rec::gauge_header::version); }

uint32_t RecordView::root(uint32_t header) const {
  const uint32_t list = emu_.u32(header + rec::gauge_header::element_list);
  return list ? emu_.u32(list) : 0;
}

uint32_t RecordView::routine(uint32_t header, rec::Routine r) const {
  return emu_.u32(header + rec::routine_offset(r));
}

uint32_t RecordView::gauge_callback(uint32_t header) const {
  return rec::gauge_header::from_700(version(header)) ? emu_.u32(header + rec::gauge_header::gauge_callback) : 0;
}

uint32_t RecordView::mouse_rects(uint32_t header) const {
  return rec::gauge_header::from_700(version(header)) ? emu_.u32(header + rec::gauge_header::mouse_rects) : 0;
}

std::vector<uint32_t> RecordView::chain(uint32_t root) const {
  // A chain ends at an element it already holds (a cycle). Short chains,
  // every gauge's, are searched in place; a long one through a set, built
  // once it grows long.
  constexpr size_t searched_in_place = 64;
  std::vector<uint32_t> chain;
  chain.reserve(searched_in_place);
  std::set<uint32_t> seen;
  auto repeated = [&](uint32_t e) {
    if (chain.size() < searched_in_place) return std::find(chain.begin(), chain.end(), e) != chain.end();
    if (seen.empty()) seen.insert(chain.begin(), chain.end());
    return !seen.insert(e).second;
  };
  for (uint32_t e = root; e != 0 && chain.size() < record_limits::chain && !repeated(e);) {
    chain.push_back(e);
    const uint32_t next = emu_.u32(e + rec::element::next_list);
    e = next ? emu_.u32(next) : 0;
  }
  return chain;
}

ElementRecord RecordView::element(uint32_t address) const {
  namespace el = rec::element;
  return {address,
          element_type(address),
          emu_.s32(address + el::bitmap),
          emu_.s32(address + el::x),
          emu_.s32(address + el::y),
          emu_.s32(address + el::pivot_x),
          emu_.s32(address + el::pivot_y),
          emu_.u32(address + el::gauge_header),
          emu_.u32(address + el::next_list),
          emu_.u32(address + el::failures),
          emu_.u32(address + el::image_flags)};
}

uint32_t RecordView::element_type(uint32_t address) const { return emu_.u32(address + rec::element::type); }

uint32_t RecordView::element_version(uint32_t element) const {
  const uint32_t header = emu_.u32(element + rec::element::gauge_header);
  return header ? version(header) : 0;
}

VarRecord RecordView::var(uint32_t address) const { return {address, emu_.u32(address + rec::module_var::id)}; }

SourceRecord RecordView::source(uint32_t element, uint32_t var_offset, uint32_t callback, uint32_t scale) const {
  return {var(element + var_offset), emu_.u32(element + callback), emu_.f64(element + scale)};
}

NeedleRecord RecordView::needle(uint32_t element) const {
  NeedleRecord n;
  n.source = var(element + rec::needle::source);
  n.callback_takes_element = rec::gauge_header::from_700(element_version(element));
  n.callback = emu_.u32(element + (n.callback_takes_element ? rec::needle::callback : rec::needle::var_callback));
  n.table = emu_.u32(element + rec::needle::table);
  n.point_count = emu_.u32(element + rec::needle::point_count);
  return n;
}

StringRecord RecordView::string(uint32_t element) const {
  namespace s = rec::string;
  StringRecord r;
  for (size_t i = 0; i < r.sources.size(); ++i) r.sources[i] = var(element + s::sources[i]);
  r.text_buffer = emu_.u32(element + s::text_buffer);
  r.box_width = emu_.s32(element + s::box_width);
  r.box_height = emu_.s32(element + s::box_height);
  r.colour = emu_.u32(element + s::colours[0]);
  r.max_chars = emu_.u32(element + s::max_chars);
  r.callback = emu_.u32(element + s::callback);
  return r;
}

SliderRecord RecordView::slider(uint32_t element) const {
  namespace s = rec::slider;
  return {source(element, s::x_source, s::x_callback, s::x_scale), source(element, s::y_source, s::y_callback, s::y_scale)};
}

SpriteRecord RecordView::sprite(uint32_t element) const {
  namespace s = rec::sprite;
  return {source(element, s::rotation_source, s::rotation_callback, s::rotation_scale)};
}

double RecordView::value(const VarRecord& var) const { return emu_.f64(var.address + rec::module_var::value); }

EmbeddedVars RecordView::embedded_vars(const ElementRecord& element) const {
  return embedded_vars(element.address, element.type);
}

EmbeddedVars RecordView::embedded_vars(uint32_t element) const { return embedded_vars(element, element_type(element)); }

EmbeddedVars RecordView::embedded_vars(uint32_t element, uint32_t type) const {
  static constexpr uint32_t needle_vars[] = {rec::needle::source};
  static constexpr uint32_t slider_vars[] = {rec::slider::x_source, rec::slider::y_source};
  static constexpr uint32_t icon_vars[] = {rec::icon::source};
  std::span<const uint32_t> offsets;
  switch (type) {
    case rec::element_type::needle: offsets = needle_vars; break;
    case rec::element_type::slider: offsets = slider_vars; break;
    case rec::element_type::icon: offsets = icon_vars; break;
    case rec::element_type::sprite: offsets = rec::sprite::sources; break;
    case rec::element_type::string: offsets = rec::string::sources; break;
    default: break;
  }
  static_assert(std::size(rec::sprite::sources) <= EmbeddedVars::most &&
                std::size(rec::string::sources) <= EmbeddedVars::most);
  EmbeddedVars vars;
  for (uint32_t offset : offsets) vars.push_back(var(element + offset));
  return vars;
}

uint32_t RecordView::element_size(uint32_t type, bool v700) {
  switch (type) {
    case rec::element_type::static_image: return v700 ? rec::static_image::size_700 : rec::static_image::size_610;
    case rec::element_type::needle: return v700 ? rec::needle::size_700 : rec::needle::size_610;
    case rec::element_type::string: return rec::string::size;
    case rec::element_type::slider: return rec::slider::size;
    case rec::element_type::icon: return rec::icon::size;
    case rec::element_type::sprite: return rec::sprite::size;
    default: return rec::element::size;
  }
}

std::vector<CalibrationPointRecord> RecordView::calibration(const NeedleRecord& needle) const {
  std::vector<CalibrationPointRecord> points;
  if (!needle.table) return points;
  const uint32_t count = std::min(needle.point_count, record_limits::calibration_points);
  points.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    namespace p = rec::calibration_point;
    const uint32_t at = needle.table + p::size * i;
    points.push_back({emu_.s32(at + p::x), emu_.s32(at + p::y), emu_.f64(at + p::value), emu_.f64(at + p::fourth)});
  }
  return points;
}

std::vector<FailureRecordView> RecordView::failure_list(uint32_t list) const {
  namespace f = rec::failure_record;
  return read_list(
      list, f::size, record_limits::failure_records,
      [&](uint32_t at) { return FailureRecordView{emu_.u32(at + f::key), emu_.u32(at + f::action)}; },
      [](const FailureRecordView& r) { return r.key == 0; });
}

std::vector<MouseRectRecord> RecordView::mouse_list(uint32_t list) const {
  namespace m = rec::mouse_rect;
  return read_list(
      list, m::size, record_limits::mouse_rects,
      [&](uint32_t at) {
        return MouseRectRecord{at, emu_.u32(at + m::kind), emu_.s32(at + m::x), emu_.s32(at + m::y),
                               emu_.s32(at + m::width), emu_.s32(at + m::height), emu_.s32(at + m::cursor),
                               emu_.u32(at + m::help_id), emu_.u32(at + m::flags), emu_.u32(at + m::function)};
      },
      [](const MouseRectRecord& r) { return r.kind == m::end_of_list; });
}

}  // namespace host
