#include "host/module/gauge_calls.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "host/base/hex.h"
#include "host/base/host_error.h"
#include "host/module/module_instance.h"
#include "host/records/record_offsets.h"

namespace host {
namespace {

namespace rec = records;

// "element 3" by chain index, so that an error points at the records table.
std::string element_label(const ModuleInstance& module, const std::string& gauge, uint32_t element) {
  const uint32_t header = module.records().element(element).gauge_header;
  const std::vector<uint32_t> chain = module.chain(header ? header : module.gauge_header(gauge));
  const auto at = std::find(chain.begin(), chain.end(), element);
  return at == chain.end() ? "element at " + hex(element) : "element " + std::to_string(at - chain.begin());
}

// Runs a call into an element's callback; a failure is named after the
// element only then, since finding its chain index costs a walk.
template <typename Call>
auto for_element(const ModuleInstance& module, const std::string& gauge, uint32_t element, const char* kind,
                 Call&& call) {
  try {
    return call();
  } catch (const HostError& e) {
    if (!e.call().empty()) throw;
    throw HostError(gauge, std::string(kind) + " of " + element_label(module, gauge, element), e.reason(),
                    e.trap_offset());
  }
}

}  // namespace

bool ClickArea::repeats() const { return (flags & rec::mouse_rect::repeat) != 0; }

const char* routine_name(int index) {
  static const char* const names[] = {"query", "install", "initialize", "update", "generate", "draw", "kill"};
  return index >= 0 && index < 7 ? names[index] : "?";
}

namespace {

// A call of a sequence and its name, built in its place: a NamedCall
// moved into an optional makes GCC 12 warn that its vector may be read
// before it is written (-Wmaybe-uninitialized, a false positive).
std::optional<ModuleInstance::NamedCall> named_call(uint32_t function, std::vector<uint32_t> args, std::string what) {
  std::optional<ModuleInstance::NamedCall> call(std::in_place);
  call->call.function = function;
  call->call.args = std::move(args);
  call->what = std::move(what);
  return call;
}

// The call of a lifecycle routine of the gauge, or none if its pointer is 0.
std::optional<ModuleInstance::NamedCall> routine_call(ModuleInstance& module, uint32_t header, int index,
                                                       uint32_t argument) {
  const uint32_t routine = module.records().routine(header, rec::Routine(index));
  if (!routine) return std::nullopt;
  std::vector<uint32_t> args;
  if (index == int(rec::Routine::install) || index == int(rec::Routine::generate)) args.push_back(argument);
  return named_call(routine, std::move(args), std::string(routine_name(index)) + " routine");
}

}  // namespace

CallResult call_routine(ModuleInstance& module, const std::string& gauge, int index, uint32_t argument) {
  const uint32_t header = module.require_gauge(gauge);
  if (index < 0 || index > 6) throw HostError(gauge, "lifecycle routine", "no routine " + std::to_string(index));
  const std::optional<ModuleInstance::NamedCall> routine = routine_call(module, header, index, argument);
  if (!routine) return {};
  return module.call(routine->call.function, routine->call.args, gauge, routine->what);
}

void start_gauge(ModuleInstance& module, const std::string& gauge) {
  const uint32_t header = module.require_gauge(gauge);
  call_routine(module, gauge, int(rec::Routine::query), 0);
  call_routine(module, gauge, int(rec::Routine::install), module.records().header(header).default_size);
  call_routine(module, gauge, int(rec::Routine::initialize), 0);
}

void run_frame(ModuleInstance& module, const std::string& gauge) {
  const uint32_t header = module.require_gauge(gauge);
  refresh_element_vars(module, module.chain(header));
  // The gauge callback (version 700 on), then the update, generate and draw
  // routines, in one start of the emulator. Each pointer is read only once
  // the call before it has returned, and a null one is skipped.
  int step = rec::gauge_header::from_700(module.records().version(header)) ? 0 : 1;
  module.call_in_turn(gauge, [&](size_t) -> std::optional<ModuleInstance::NamedCall> {
    static constexpr rec::Routine routines[] = {rec::Routine::update, rec::Routine::generate, rec::Routine::draw};
    while (step < 4) {
      const int now = step++;
      if (now == 0) {
        if (const uint32_t callback = module.records().gauge_callback(header))
          return named_call(callback, {header, 6, 0}, "gauge callback (service 6)");
      } else if (auto call = routine_call(module, header, int(routines[now - 1]), 0)) {
        return call;
      }
    }
    return std::nullopt;
  });
}

void kill_gauge(ModuleInstance& module, const std::string& gauge) {
  call_routine(module, gauge, int(rec::Routine::kill), 0);
}

std::vector<uint32_t> mouse_lists(const ModuleInstance& module, const std::string& gauge) {
  std::vector<uint32_t> lists;
  const uint32_t header = module.gauge_header(gauge);
  if (!header) return lists;
  if (rec::gauge_header::from_700(module.records().version(header))) {
    if (const uint32_t list = module.records().mouse_rects(header)) lists.push_back(list);
  } else {
    for (const auto& [list, owner] : module.services().registered_mouse_lists())
      if (owner == header) lists.push_back(list);
  }
  return lists;
}

std::vector<ClickArea> click_areas(const ModuleInstance& module, const std::string& gauge) {
  std::vector<ClickArea> areas;
  const RecordView& records = module.records();
  for (uint32_t list : mouse_lists(module, gauge))
    for (const MouseRectRecord& r : records.mouse_list(list))
      if (r.kind == rec::mouse_rect::click_area)
        areas.push_back({{r.x, r.y, r.width, r.height}, r.cursor, r.flags, r.function});
  return areas;
}

std::optional<std::pair<ClickArea, size_t>> click_area_at(const ModuleInstance& module, const std::string& gauge,
                                                          int x, int y) {
  const std::vector<ClickArea> areas = click_areas(module, gauge);
  const auto area = std::find_if(areas.begin(), areas.end(), [&](const ClickArea& a) { return a.contains(x, y); });
  if (area == areas.end()) return std::nullopt;
  return std::pair{*area, size_t(area - areas.begin()) + 1};
}

namespace {

// The click area at (x, y), as click_area_at finds it; the click point
// record then holds {x, y} for the mouse function.
std::optional<std::pair<ClickArea, size_t>> area_at(ModuleInstance& module, const std::string& gauge, int x, int y) {
  auto found = click_area_at(module, gauge, x, y);
  if (found) module.writer().click_point(module.click_point(), x, y);
  return found;
}

// Mouse function arguments: the address of the host record holding the face
// pixel {x, y}, and click_press or click_repeat.
void call_mouse_function(ModuleInstance& module, const std::string& gauge, const ClickArea& area, size_t number,
                         uint32_t code) {
  if (!area.function) return;
  std::string what = "mouse function of click area " + std::to_string(number);
  if (code == click_repeat) what += " (held)";
  module.call(area.function, {module.click_point(), code}, gauge, what);
}

}  // namespace

bool press(ModuleInstance& module, const std::string& gauge, int x, int y) {
  const auto found = area_at(module, gauge, x, y);
  if (!found) return false;
  call_mouse_function(module, gauge, found->first, found->second, click_press);
  return true;
}

bool repeat_press(ModuleInstance& module, const std::string& gauge, int x, int y, int held_frames) {
  const auto found = area_at(module, gauge, x, y);
  if (!found || !found->first.repeats()) return false;
  if (repeats_after_held_frame(held_frames))
    call_mouse_function(module, gauge, found->first, found->second, click_repeat);
  return true;
}

void refresh_element_vars(ModuleInstance& module, const std::vector<uint32_t>& chain) {
  const RecordView& records = module.records();
  for (uint32_t e : chain)
    for (const VarRecord& var : records.embedded_vars(e))
      if (var.id != 0) module.services().refresh_var(var.address);
}

std::string element_text(ModuleInstance& module, const std::string& gauge, uint32_t element) {
  PanelServices& services = module.services();
  services.prepare_text_buffer(element);
  // Its result is not used for drawing.
  const StringRecord record = module.records().string(element);
  if (const uint32_t callback = record.callback)
    for_element(module, gauge, element, "string callback", [&] { return module.call_double(callback, {element}, gauge, ""); });
  bool guard_intact = true;
  std::string text = services.text_of(element, guard_intact);
  if (!guard_intact) {
    throw HostError(gauge, "string callback of " + element_label(module, gauge, element),
                    "wrote past its text buffer of " + std::to_string(record.max_chars) + " characters and the NUL");
  }
  return text;
}

double needle_value(ModuleInstance& module, const std::string& gauge, uint32_t element) {
  const NeedleRecord needle = module.records().needle(element);
  if (!needle.callback) return module.records().value(needle.source);
  const uint32_t argument = needle.callback_takes_element ? element : needle.source.address;
  return for_element(module, gauge, element, needle.callback_takes_element ? "needle callback" : "variable callback",
                     [&] { return module.call_double(needle.callback, {argument}, gauge, ""); });
}

double source_value(ModuleInstance& module, const std::string& gauge, uint32_t element, const SourceRecord& source) {
  if (source.callback)
    return for_element(module, gauge, element, "variable callback",
                       [&] { return module.call_double(source.callback, {source.var.address}, gauge, ""); });
  return module.records().value(source.var);
}

}  // namespace host
