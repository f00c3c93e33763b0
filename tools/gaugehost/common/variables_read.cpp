#include "tools/gaugehost/common/variables_read.h"

#include <map>
#include <set>

#include "host/module_host.h"
#include "host/steps/step_runner.h"

namespace gaugehost {
namespace {

namespace rec = host::records;

// The variables whose value the host takes from an element itself when it
// draws it: the sources that no callback stands in front of.
void drawn_by_host(const host::RecordView& records, const host::ElementRecord& e, std::set<uint32_t>& ids) {
  auto add = [&](const host::SourceRecord& source) {
    if (!source.callback) ids.insert(source.var.id);
  };
  switch (e.type) {
    case rec::element_type::needle: {
      const host::NeedleRecord needle = records.needle(e.address);
      if (!needle.callback) ids.insert(needle.source.id);
      break;
    }
    case rec::element_type::slider: {
      const host::SliderRecord slider = records.slider(e.address);
      add(slider.x);
      add(slider.y);
      break;
    }
    case rec::element_type::sprite: add(records.sprite(e.address).rotation); break;
    default: break;
  }
}

}  // namespace

std::vector<uint32_t> variables_read(host::ModuleHost& host, const std::string& gauge) {
  const host::RecordView& records = host.records();
  std::map<uint32_t, uint32_t> watched;  // value field of a ModuleVar -> its variable
  std::set<uint32_t> ids;
  auto watch = [&](const host::VarRecord& var) {
    if (var.id == 0 || watched.count(var.address + rec::module_var::value)) return;
    watched.emplace(var.address + rec::module_var::value, var.id);
    host.watch_reads(var.address + rec::module_var::value, 8);
  };
  // The ModuleVars of the elements, and those the gauge has handed the
  // panel services since the last look: watched from then on.
  auto look = [&] {
    for (uint32_t e : host.chain(gauge)) {
      const host::ElementRecord element = records.element(e);
      for (const host::VarRecord& var : records.embedded_vars(element)) watch(var);
      drawn_by_host(records, element, ids);
    }
    for (const host::ServiceCall& call : host.calls())
      if (call.offset == host::service::refresh_module_var || call.offset == host::service::init_module_var)
        watch(records.var(call.args[0]));
    host.clear_calls();
  };
  // A gauge that faults on the way still reads what was found before; the
  // fault itself is for whoever runs the gauge to report.
  try {
    host.clear_calls();
    (void)host.take_watched_reads();  // those of an earlier search
    look();
    host::StepRunner runner(host, {gauge});
    (void)runner.start_driven();
    look();
    // Twice through: a ModuleVar first handed over in a pass is watched
    // from the next one on.
    for (int round = 0; round < 2; ++round) {
      for (const auto& [power, lights] : {std::pair{1.0, 0.0}, {1.0, 1.0}, {0.0, 0.0}}) {
        for (const host::Step& step : {host::Step::set_number(host::power_variable, power),
                                       host::Step::set_number(host::lighting_variable, lights),
                                       host::Step::frame(gauge), host::Step::draw(gauge)})
          (void)runner.run(step);
        look();
      }
    }
  } catch (const host::HostError&) {
    look();
  }
  for (uint32_t address : host.take_watched_reads())
    if (const auto var = watched.find(address); var != watched.end()) ids.insert(var->second);
  ids.erase(0);
  return {ids.begin(), ids.end()};
}

std::vector<uint32_t> variables_read(const std::string& module, const std::string& gauge) {
  host::ModuleHost scratch;
  scratch.load(module);
  return variables_read(scratch, gauge);
}

}  // namespace gaugehost
