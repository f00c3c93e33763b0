/*
 * Keeps one emulated module alive and passes requests on to it: record reads, routine calls,
 * clicks and pictures. A load replaces the module instance along with its pictures and the held
 * button, while the simulator, and with it the variables, carries over. Most methods reach the
 * instance through module(), which throws when nothing is loaded. Starting, running, pressing and
 * drawing also pass through in_module, which puts the module's path into an error. A press must
 * succeed before repeat_press does anything, and a gauge's pictures are numbered across loads.
 */
#include "host/module_host.h"

#include "host/base/hex.h"
#include "host/module/module_instance.h"
#include "host/records/record_offsets.h"
#include "host/draw/gauge_pictures.h"

namespace host {

// simulator_ points into this very object, which a copied host would get wrong; the class
// therefore forbids copying. own_simulator_ is declared before simulator_.
ModuleHost::ModuleHost() : budget_(Emulator::default_budget), simulator_(&own_simulator_) {}
ModuleHost::ModuleHost(Simulator& shared) : budget_(Emulator::default_budget), simulator_(&shared) {}
// Defined here because the header only forward-declares ModuleInstance and GaugePictures, and
// unique_ptr needs the complete types to delete them. Members die in reverse order of declaration:
// pictures, then the module, then the simulator it was given.
ModuleHost::~ModuleHost() = default;

// The old module is dropped before the new one is built, so a load that throws leaves the host
// with no module. path_ is already set by then, which lets reload() try the same file again.
void ModuleHost::load(const std::string& path) {
  // Its bitmaps belong to the module going; the next pictures are new ones.
  if (pictures_) pictures_before_ += pictures_->drawn();
  // The pictures go before the module they were drawn from. The held button goes too, or
  // repeat_press could act on the new module without a press there.
  pictures_.reset();
  held_.reset();
  module_.reset();
  path_ = path;
  // An empty bytes_ is how reload() knows to read from the file rather than from memory.
  bytes_.clear();
  module_ = std::make_unique<ModuleInstance>(ModuleFile(path), *simulator_, budget_);
}

void ModuleHost::load_bytes(const std::string& name, std::vector<uint8_t> bytes) {
  // Its bitmaps belong to the module going; the next pictures are new ones.
  if (pictures_) pictures_before_ += pictures_->drawn();
  pictures_.reset();
  held_.reset();
  module_.reset();
  path_ = name;
  bytes_ = std::move(bytes);
  // Uses the member, since the parameter has just been moved from. Keeping the bytes here lets
  // reload() work without a file, even after this construction throws.
  module_ = std::make_unique<ModuleInstance>(ModuleFile(name, bytes_), *simulator_, budget_);
}

void ModuleHost::reload() {
  if (path_.empty()) throw HostError("no module to reload");
  if (bytes_.empty()) {
    load(path_);
  } else {
    // load_bytes takes the vector by value and stores it back in bytes_, so the bytes are moved
    // round without a copy. The name it gets is a reference to path_ itself, and assigning a
    // string to itself changes nothing.
    load_bytes(path_, std::move(bytes_));
  }
}

bool ModuleHost::loaded() const { return module_ != nullptr; }
const std::string& ModuleHost::path() const { return path_; }

// Const methods can hand out a mutable instance because the constness of a unique_ptr does not
// extend to what it points at.
ModuleInstance& ModuleHost::module() const {
  if (!module_) throw HostError("no module is loaded");
  return *module_;
}

// ----- module and records -----

std::vector<std::string> ModuleHost::export_names() const {
  std::vector<std::string> names;
  // A module may export by ordinal alone; such entries have no name and are left out.
  for (const pe::Export& e : module().file().image().exports())
    if (!e.name.empty()) names.push_back(e.name);
  return names;
}

uint32_t ModuleHost::export_address(const std::string& name) const {
  const uint32_t rva = module().file().image().export_rva(name);
  // Exports are stored relative to the image base: base 0x10000000 and offset 0x1234 give
  // 0x10001234. Offset 0 means no such export and must stay 0, not become the base address.
  return rva ? module().emu().image_base() + rva : 0;
}

std::vector<std::string> ModuleHost::gauge_names() const { return module().gauge_names(); }

const RecordView& ModuleHost::records() const { return module().records(); }

uint32_t ModuleHost::gauge_header(const std::string& gauge) const { return module().gauge_header(gauge); }

uint32_t ModuleHost::gauge_version(const std::string& gauge) const {
  const uint32_t header = gauge_header(gauge);
  // An unknown gauge has header 0. The test keeps that 0 from being read as a record address;
  // root_element and chain do the same.
  return header ? records().version(header) : 0;
}

uint32_t ModuleHost::root_element(const std::string& gauge) const {
  const uint32_t header = gauge_header(gauge);
  return header ? records().root(header) : 0;
}

std::vector<uint32_t> ModuleHost::chain(const std::string& gauge) const {
  const uint32_t header = gauge_header(gauge);
  return header ? module().chain(header) : std::vector<uint32_t>{};
}

std::pair<int, int> ModuleHost::face_size(const std::string& gauge) const {
  const uint32_t root = root_element(gauge);
  // Root 0 covers both an unknown gauge and a header without a root, and gives the size 0, 0.
  return root ? module().face_size(root) : std::pair{0, 0};
}

uint8_t ModuleHost::read_u8(uint32_t address) const { return module().emu().u8(address); }
uint32_t ModuleHost::read_u32(uint32_t address) const { return module().emu().u32(address); }
int32_t ModuleHost::read_s32(uint32_t address) const { return module().emu().s32(address); }
float ModuleHost::read_f32(uint32_t address) const { return module().emu().f32(address); }
double ModuleHost::read_f64(uint32_t address) const { return module().emu().f64(address); }
std::string ModuleHost::read_string(uint32_t address, size_t max) const { return module().emu().cstring(address, max); }

std::vector<uint8_t> ModuleHost::read_bytes(uint32_t address, size_t size) const {
  std::vector<uint8_t> bytes(size, 0);
  module().emu().read(address, bytes.data(), size);
  return bytes;
}

RecordWriter& ModuleHost::record_writer() { return module().writer(); }

std::vector<BitmapResource> ModuleHost::bitmaps() const { return module().file().bitmaps(); }

std::optional<BitmapResource> ModuleHost::bitmap(const std::string& name) const {
  const BitmapResource* b = module().file().bitmap(name);
  // Hands out a copy, so the result does not depend on the module staying loaded.
  return b ? std::optional<BitmapResource>(*b) : std::nullopt;
}

std::map<std::string, std::string> ModuleHost::version_strings() const {
  const auto info = module().file().version();
  return info ? info->strings : std::map<std::string, std::string>{};
}

std::vector<uint16_t> ModuleHost::file_version() const {
  const auto info = module().file().version();
  return info ? info->file_version : std::vector<uint16_t>{};
}

// ----- variable store -----

Simulator& ModuleHost::simulator() { return *simulator_; }
const Simulator& ModuleHost::simulator() const { return *simulator_; }
VariableStore& ModuleHost::variables() { return simulator_->variables(); }
const VariableStore& ModuleHost::variables() const { return simulator_->variables(); }
void ModuleHost::set_number(uint32_t id, double value) { variables().set_number(id, value); }
void ModuleHost::set_integer(uint32_t id, int32_t value) { variables().set_integer(id, value); }
void ModuleHost::set_raw(uint32_t id, uint64_t bytes) { variables().set_raw(id, bytes); }
uint64_t ModuleHost::raw(uint32_t id) const { return variables().raw(id); }

// ----- gauge life -----

template <typename Work>
auto ModuleHost::in_module(Work&& work) {
  // Fetched outside the try, so the error for having no module is not labelled with a path.
  ModuleInstance& loaded = module();
  try {
    return work(loaded);
  } catch (const HostError& e) {
    throw e.in_file(path_);
  }
}

void ModuleHost::start(const std::string& gauge) { in_module([&](ModuleInstance& m) { start_gauge(m, gauge); }); }
void ModuleHost::frame(const std::string& gauge) { in_module([&](ModuleInstance& m) { run_frame(m, gauge); }); }
void ModuleHost::kill(const std::string& gauge) { in_module([&](ModuleInstance& m) { kill_gauge(m, gauge); }); }

CallResult ModuleHost::call(uint32_t function, std::initializer_list<uint32_t> args, const std::string& what) {
  return in_module([&](ModuleInstance& m) {
    return m.call(function, std::vector<uint32_t>(args), "", what.empty() ? "function at " + hex(function) : what);
  });
}

double ModuleHost::call_double(uint32_t function, std::initializer_list<uint32_t> args, const std::string& what) {
  return in_module([&](ModuleInstance& m) {
    return m.call_double(function, std::vector<uint32_t>(args), "", what.empty() ? "function at " + hex(function) : what);
  });
}

CallResult ModuleHost::call_routine(const std::string& gauge, int index, uint32_t argument) {
  // The host:: prefix picks the free function; without it the name would find this member first.
  // The same holds for the other forwarding methods named like their helpers.
  return in_module([&](ModuleInstance& m) { return host::call_routine(m, gauge, index, argument); });
}

std::string ModuleHost::element_text(const std::string& gauge, uint32_t element) {
  return in_module([&](ModuleInstance& m) { return host::element_text(m, gauge, element); });
}

double ModuleHost::needle_value(const std::string& gauge, uint32_t element) {
  return in_module([&](ModuleInstance& m) { return host::needle_value(m, gauge, element); });
}

const std::vector<ServiceCall>& ModuleHost::calls() const { return module().services().calls(); }
void ModuleHost::clear_calls() { module().services().clear_calls(); }
const std::vector<KeyEvent>& ModuleHost::key_events() const { return module().services().key_events(); }
void ModuleHost::clear_key_events() { module().services().clear_key_events(); }

void ModuleHost::use_spare_table(bool spare) {
  // Table 1 is the spare and table 0 the main one. Only the pointer in the module's memory
  // changes, so code that reads it afterwards gets the other table.
  module().writer().services_pointer(module().services_entry(), module().services().table(spare ? 1 : 0));
}

std::vector<uint32_t> ModuleHost::registered_mouse_lists() const {
  std::vector<uint32_t> lists;
  for (const auto& entry : module().services().registered_mouse_lists()) lists.push_back(entry.first);
  return lists;
}

void ModuleHost::watch_reads(uint32_t address, uint32_t size) { module().emu().watch_reads(address, size); }
std::set<uint32_t> ModuleHost::take_watched_reads() { return module().emu().take_watched_reads(); }

void ModuleHost::count_instructions(bool on) { module().emu().count_instructions(on); }
uint64_t ModuleHost::instructions_counted() const { return module().emu().instructions_counted(); }
const std::vector<CountedCall>& ModuleHost::counted_calls() const { return module().emu().counted_calls(); }
void ModuleHost::reset_count() { module().emu().reset_count(); }

// ----- clicks and drawing -----

std::vector<uint32_t> ModuleHost::mouse_lists(const std::string& gauge) const {
  return host::mouse_lists(module(), gauge);
}

std::vector<ClickArea> ModuleHost::click_areas(const std::string& gauge) const {
  return host::click_areas(module(), gauge);
}

std::optional<ClickArea> ModuleHost::click_area_at(const std::string& gauge, int x, int y) const {
  const auto found = host::click_area_at(module(), gauge, x, y);
  if (!found) return std::nullopt;
  // The helper returns a pair, of which callers here get only the click area.
  return found->first;
}

bool ModuleHost::click(const std::string& gauge, int x, int y, int held_frames) {
  // In each held frame the gauge runs first and the repeat follows, the order a caller using
  // press() and repeat_press() separately must keep to get the same result.
  return press_and_hold([&] { return press(gauge, x, y); }, held_frames, [&] {
    frame(gauge);
    repeat_press(gauge, x, y);
  });
}

bool ModuleHost::press(const std::string& gauge, int x, int y) {
  // Cleared before the call, so a press that hits no area or throws leaves nothing held from an
  // earlier one.
  held_.reset();
  const bool taken = in_module([&](ModuleInstance& m) { return host::press(m, gauge, x, y); });
  // The frame count starts at 0; the press itself is not a held frame.
  if (taken) held_ = HeldButton{gauge, x, y};
  return taken;
}

bool ModuleHost::repeat_press(const std::string& gauge, int x, int y) {
  // The repeat must name the very gauge and pixel of the press. Moving by one pixel returns false
  // and neither counts a frame nor lets go of the button.
  if (!held_ || held_->gauge != gauge || held_->x != x || held_->y != y) return false;
  // Counted before the call, so the first frame after the press is number 1, and a frame whose
  // call throws still counts.
  const int held_frames = ++held_->frames;
  return in_module([&](ModuleInstance& m) { return host::repeat_press(m, gauge, x, y, held_frames); });
}

// Size 0, 0 asks for the native size. The reference from picture() is copied into the returned
// Image, so it outlives later drawing.
Image ModuleHost::render(const std::string& gauge) { return picture(gauge, 0, 0); }

const Image& ModuleHost::picture(const std::string& gauge, int width, int height, uint64_t* number) {
  return *in_module([&](ModuleInstance& m) {
    // Made at the first picture after a load, so a module that is never drawn has no picture
    // store.
    if (!pictures_) pictures_ = std::make_unique<GaugePictures>();
    const Image* picture = &pictures_->picture(m, *simulator_, gauge, width, height, number);
    // Numbering belongs to the picture store, which a load discards. Adding the earlier total
    // keeps numbers rising: after 5 pictures for previous modules, the new store's number n is
    // reported as 5 + n.
    if (number) *number += pictures_before_;
    return picture;
  });
}

}  // namespace host
