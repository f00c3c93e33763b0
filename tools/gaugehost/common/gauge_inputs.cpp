#include "tools/gaugehost/common/gauge_inputs.h"

#include <set>

#include "host/panel_host.h"

namespace gaugehost {

std::vector<uint32_t> variables_read(const std::string& module, const std::string& gauge) {
  host::PanelHost scratch;
  scratch.load(module);
  std::set<uint32_t> ids;
  const host::RecordView& records = scratch.records();
  for (uint32_t e : scratch.chain(gauge))
    for (const host::VarRecord& var : records.embedded_vars(records.element(e))) ids.insert(var.id);
  auto collect = [&] {
    for (const host::ServiceCall& call : scratch.calls())
      if (call.offset == host::service::refresh_module_var || call.offset == host::service::init_module_var)
        ids.insert(records.var(call.args[0]).id);
    scratch.clear_calls();
  };
  // A gauge that faults on the way still reads what was found before; the
  // fault itself is for whoever runs the gauge to report.
  try {
    scratch.clear_calls();
    scratch.start(gauge);
    collect();
    for (const auto& [power, lights] : {std::pair{1.0, 0.0}, {1.0, 1.0}, {0.0, 0.0}}) {
      scratch.set_number(host::power_variable, power);
      scratch.set_number(host::lighting_variable, lights);
      scratch.frame(gauge);
      collect();
    }
  } catch (const host::HostError&) {
    collect();
  }
  ids.erase(0);
  return {ids.begin(), ids.end()};
}

}  // namespace gaugehost
