#pragma once
// One loaded module: its file mapped into a fresh emulator, imports
// resolved, the library entry point run, Linkage and ImportTable found and
// the panel-service table in place. It walks the module's records (gauges,
// chains) and makes every call into the module, turning any failure of a
// call into a HostError that names the gauge and the call.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/emulate/emulator.h"
#include "host/load/module_file.h"
#include "host/module/panel_services.h"
#include "host/records/record_view.h"
#include "host/records/record_writer.h"

namespace host {

// What a call into the module left: EAX, and ST(0) if the x87 stack held a value.
struct CallResult {
  uint32_t eax = 0;
  double st0 = 0;
  bool has_st0 = false;
};

class ModuleInstance {
 public:
  // Loads the module file into a fresh emulator whose calls may each run
  // through block_budget blocks of code; throws HostError naming the file
  // and the reason.
  ModuleInstance(ModuleFile file, Simulator& simulator, uint64_t block_budget = Emulator::default_budget);
  ~ModuleInstance();

  Emulator& emu() { return *emu_; }
  const Emulator& emu() const { return *emu_; }
  const ModuleFile& file() const { return file_; }
  PanelServices& services() { return *services_; }
  const PanelServices& services() const { return *services_; }

  uint32_t linkage() const { return linkage_; }
  uint32_t services_entry() const { return services_entry_; }  // ImportTable entry holding the table
  uint32_t click_point() const { return click_point_; }        // host record {x, y} for mouse functions

  // The module's records, read-only and typed, and the one writer of the
  // fields the host fills.
  const RecordView& records() const { return records_; }
  RecordWriter& writer() { return writer_; }
  // Gauge headers listed by Linkage, in order, and their names.
  std::vector<uint32_t> gauge_headers() const;
  std::vector<std::string> gauge_names() const;
  uint32_t gauge_header(const std::string& gauge) const;  // 0 if unknown
  // The gauge's header; throws HostError if the module has no such gauge.
  uint32_t require_gauge(const std::string& gauge) const;
  // The gauge's chain of elements, from its root.
  std::vector<uint32_t> chain(uint32_t header) const;
  // The decoded bitmap an element names; null if it names none (string
  // elements); throws HostError if the module lacks it or it cannot be decoded.
  const Image* element_bitmap(uint32_t element, const std::string& gauge) const;
  // Width and height of the root's bitmap, the gauge's face; 0, 0 if the
  // module lacks it or it cannot be decoded.
  std::pair<int, int> face_size(uint32_t root) const;

  // Calls a function of the module with the standard calling convention.
  // Throws HostError(gauge, what, reason) if it fails in any way: a fault, a
  // trap, the code budget, or a broken calling convention. An empty
  // `what` leaves the naming of the call to the caller.
  CallResult call(uint32_t function, const std::vector<uint32_t>& args, const std::string& gauge,
                  const std::string& what, Returns returns = Returns::integer);
  // A call of a sequence and its name for errors.
  struct NamedCall {
    CallSpec call;
    std::string what;
  };
  // Makes the calls next gives, one after another, in a single start of the
  // emulator, each as call() makes it; next(k) runs once call k - 1 has
  // returned. The first failing call throws as call() would, and no call
  // after it runs.
  void call_in_turn(const std::string& gauge, const std::function<std::optional<NamedCall>(size_t k)>& next);
  // A call whose result is a double on the x87 stack.
  double call_double(uint32_t function, const std::vector<uint32_t>& args, const std::string& gauge,
                     const std::string& what);

 private:
  // A call made while loading: its error names the file.
  CallResult call_at_load(uint32_t function, const std::vector<uint32_t>& args, const std::string& what);

  ModuleFile file_;
  std::unique_ptr<Emulator> emu_;
  RecordView records_;
  RecordWriter writer_;
  std::unique_ptr<PanelServices> services_;
  uint32_t linkage_ = 0;
  uint32_t services_entry_ = 0;
  uint32_t click_point_ = 0;
  mutable std::optional<std::vector<std::pair<std::string, uint32_t>>> headers_by_name_;
};

}  // namespace host
