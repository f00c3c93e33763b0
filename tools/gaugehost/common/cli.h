#pragma once
// What every gaugehost command shares: how it reports bad arguments, how it
// reads numbers from the command line, and how it loads a module and finds
// a gauge in it.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/module_host.h"

namespace gaugehost {

// A mistake on the command line: one line, then "see gaugehost --help".
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A failure that is not the module's (the network, a gauge not among the
// modules given): one line as it stands.
struct ToolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using Args = std::vector<std::string>;

// The value after the option at args[i], moving i onto it; throws
// UsageError ("-o needs a value") if there is none.
const std::string& option_value(const Args& args, size_t& i);
// A whole decimal integer from min to max; throws UsageError naming `what`.
long long parse_integer(const std::string& text, long long min, long long max, const std::string& what);
// Any number the C library reads (decimal, hex float, inf, nan, subnormal,
// and values beyond the double range, which become infinities); false if
// the text is not one number.
bool parse_number(const std::string& text, double& value);
// ID=VALUE: a simulator variable and its value; throws UsageError.
std::pair<uint32_t, double> parse_variable(const std::string& text);

// A call the module made into the service table, as one line:
// "key event 65716 value 91", "refresh_module_var(0x...)  variable 45".
std::string describe_call(const host::ModuleHost& host, const host::ServiceCall& call);

// Loads the module and checks that it has the gauge; throws HostError.
void load_gauge(host::ModuleHost& host, const std::string& module, const std::string& gauge);

}  // namespace gaugehost
