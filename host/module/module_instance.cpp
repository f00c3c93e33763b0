/*
 * Loads a module in a fixed order: emulator, service tables, import thunk, image, entry point, the
 * two exports, the table pointer and last the init routine. Later calls into the module go through
 * call or call_in_turn, which both collect the trap from services_ once the emulator returns, so
 * that a HostError can carry the slot's offset. Record walks go through records_, and gauge names
 * are resolved to header addresses at the first lookup and kept.
 */
#include "host/module/module_instance.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "host/base/hex.h"
#include "host/base/host_error.h"
#include "host/base/no_gauge.h"
#include "host/records/record_offsets.h"
#include "host/emulate/wsprintf.h"

namespace host {
namespace {

namespace rec = records;

// Windows DLL names ignore case, so "user32.DLL" matches "USER32.dll". The sizes are compared
// first because std::equal takes no end for b and would read past a shorter one; unsigned char
// keeps tolower defined for bytes above 127.
bool same_dll(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// A fresh emulator; a failure to start one names the module file it was for.
std::unique_ptr<Emulator> start_emulator(const std::string& path) {
  try {
    return std::make_unique<Emulator>();
  } catch (const HostError& e) {
    throw HostError(path + ": " + e.what());
  }
}

}  // namespace

// Members are initialised in declaration order, so the emulator takes its path from file_, not
// from the moved-from parameter. services_ is declared after the members it holds references to,
// and so is destroyed before them.
ModuleInstance::ModuleInstance(ModuleFile file, Simulator& simulator, uint64_t block_budget)
    : file_(std::move(file)), emu_(start_emulator(file_.path())), records_(*emu_), writer_(*emu_) {
  const std::string& path = file_.path();
  // Set before the first guest call, so the entry point and the init routine run under this budget
  // too.
  emu_->set_block_budget(block_budget);
  services_ = std::make_unique<PanelServices>(file_, *emu_, records_, writer_, simulator);
  click_point_ = emu_->allocate(rec::click_point::size, 4);

  // The only import a module may have: wsprintfA (cdecl, so the caller pops).
  const uint32_t wsprintf_thunk = emu_->add_function(0, [](Emulator& e) {
    // The values to format start at the third argument, so its address is passed, not its value.
    e.set_eax(guest_wsprintf(e, e.arg(0), e.arg(1), e.arg_address(2)));
  });
  auto resolve = [&](const std::string& dll, const std::string& function) -> uint32_t {
    return same_dll(dll, "USER32.dll") && function == "wsprintfA" ? wsprintf_thunk : 0;
  };
  std::string why;
  if (!emu_->load(file_.image(), resolve, why)) throw HostError(path + ": " + why);
  const uint32_t base = emu_->image_base();

  // In a PE image an entry point of 0 means there is none. The arguments are those of DllMain: the
  // module's base, 1 for process attach, and a reserved 0.
  if (const uint32_t entry = file_.image().entry_point_rva()) {
    const CallResult attach = call_at_load(base + entry, {base, 1, 0}, "the library entry point");
    if (attach.eax == 0) throw HostError(path + ": the library entry point returned FALSE");
  }
  const uint32_t linkage_rva = file_.image().export_rva("Linkage");
  const uint32_t import_rva = file_.image().export_rva("ImportTable");
  // Tested before the base is added: base + 0 would look like a valid address.
  if (linkage_rva == 0) throw HostError(path + " is not a gauge module: it exports no Linkage");
  if (import_rva == 0) throw HostError(path + " is not a gauge module: it exports no ImportTable");
  linkage_ = base + linkage_rva;
  services_entry_ = records_.import_entry(base + import_rva, rec::import_table::panel_services_id);
  if (services_entry_ == 0)
    throw HostError(path + " is not a gauge module: its ImportTable has no entry " +
                    hex(rec::import_table::panel_services_id, 2) + " for the panel services");
  writer_.services_pointer(services_entry_, services_->table(0));

  // Module init, as a panel calls it once the table is in place.
  if (const uint32_t init = records_.module_init(linkage_))
    call_at_load(init, {}, "the module init routine");
  // Drops what loading logged, so the call log starts with the first call after construction. Key
  // events and registered mouse lists from loading stay.
  services_->clear_calls();
}

ModuleInstance::~ModuleInstance() = default;

std::vector<uint32_t> ModuleInstance::gauge_headers() const { return records_.gauge_headers(linkage_); }

std::vector<std::string> ModuleInstance::gauge_names() const {
  std::vector<std::string> names;
  for (uint32_t header : gauge_headers()) names.push_back(records_.header(header).name);
  return names;
}

uint32_t ModuleInstance::gauge_header(const std::string& gauge) const {
  // Resolved once, as a panel resolves the gauges it places when it loads
  // them; the first of two gauges of one name is the one found.
  if (!headers_by_name_) {
    // An empty list also counts as resolved, so a module without gauges is not walked again at
    // each lookup.
    headers_by_name_.emplace();
    for (uint32_t header : gauge_headers()) headers_by_name_->emplace_back(records_.header(header).name, header);
  }
  for (const auto& [name, header] : *headers_by_name_)
    if (name == gauge) return header;
  return 0;
}

uint32_t ModuleInstance::require_gauge(const std::string& gauge) const {
  if (const uint32_t header = gauge_header(gauge)) return header;
  throw HostError(no_gauge(gauge, gauge_names()));
}

std::vector<uint32_t> ModuleInstance::chain(uint32_t header) const {
  return records_.chain(records_.root(header));
}

const Image* ModuleInstance::element_bitmap(uint32_t element, const std::string& gauge) const {
  // A negative id means no bitmap. Others are looked up by their decimal text, 4096 as "4096".
  const int32_t id = records_.element(element).bitmap;
  if (id < 0) return nullptr;
  const std::string name = std::to_string(id);
  const BitmapResource* b = file_.bitmap(name);
  if (!b) throw HostError(gauge, "drawing element at " + hex(element), "the module has no bitmap " + name);
  if (b->image.empty())
    throw HostError(gauge, "drawing element at " + hex(element), "bitmap " + name + " cannot be decoded: " + b->error);
  return &b->image;
}

std::pair<int, int> ModuleInstance::face_size(uint32_t root) const {
  return file_.bitmap_size(records_.element(root).bitmap);
}

CallResult ModuleInstance::call_at_load(uint32_t function, const std::vector<uint32_t>& args, const std::string& what) {
  try {
    // Called with no gauge; the catch below puts the file's path before the call's name and keeps
    // the reason and trap offset.
    return call(function, args, "", what);
  } catch (const HostError& e) {
    throw HostError("", file_.path() + ": " + what, e.reason(), e.trap_offset());
  }
}

CallResult ModuleInstance::call(uint32_t function, const std::vector<uint32_t>& args, const std::string& gauge,
                                const std::string& what, Returns returns) {
  const GuestCall result = emu_->call(function, args, returns);
  // Taken after successful calls too: reading clears it, so an old offset cannot be attached to a
  // later failure.
  const std::optional<uint32_t> trap = services_->take_trap();
  if (!result.ok) throw HostError(gauge, what, result.error, trap);
  return {result.eax, result.st0, result.has_st0};
}

void ModuleInstance::call_in_turn(const std::string& gauge,
                                  const std::function<std::optional<NamedCall>(size_t k)>& next) {
  std::vector<std::string> names;
  const std::vector<GuestCall> results = emu_->call_in_turn([&](size_t k) -> std::optional<CallSpec> {
    std::optional<NamedCall> named = next(k);
    if (!named) return std::nullopt;
    // One name is kept per call given, in step with the results. If the third call fails, there
    // are three results and names[2] names it.
    names.push_back(std::move(named->what));
    return std::move(named->call);
  });
  const std::optional<uint32_t> trap = services_->take_trap();
  if (!results.empty() && !results.back().ok) throw HostError(gauge, names[results.size() - 1], results.back().error, trap);
}

double ModuleInstance::call_double(uint32_t function, const std::vector<uint32_t>& args, const std::string& gauge,
                                   const std::string& what) {
  // Asks the emulator for a floating result, so the value comes from ST(0) and EAX is ignored.
  return call(function, args, gauge, what, Returns::floating).st0;
}

}  // namespace host
