/*
 * Turns command-line text into checked values and host service calls into printable lines.
 * Malformed text ends in a UsageError and a missing gauge in a ToolError, except that parse_number
 * returns false and leaves the wording to its caller.
 */
#include "tools/gaugehost/common/cli.h"

#include <cerrno>
#include <cstdlib>

#include "host/base/hex.h"
#include "host/base/no_gauge.h"
#include "host/records/record_offsets.h"

namespace gaugehost {

// Leaves `i` on the value, so the caller's own increment moves past it. The value may itself look
// like an option.
const std::string& option_value(const Args& args, size_t& i) {
  if (i + 1 >= args.size()) throw UsageError(args[i] + " needs a value");
  return args[++i];
}

long long parse_integer(const std::string& text, long long min, long long max, const std::string& what) {
  char* end = nullptr;
  // strtoll sets errno on overflow but never clears it, so an old ERANGE would refuse a good
  // number.
  errno = 0;
  const long long value = text.empty() ? 0 : std::strtoll(text.c_str(), &end, 10);
  // The empty test comes first because `end` is still null then; `*end` refuses trailing text such
  // as "12x".
  if (text.empty() || *end != '\0' || errno == ERANGE || value < min || value > max)
    throw UsageError(what + " must be a whole number from " + std::to_string(min) + " to " + std::to_string(max) +
                     ", not '" + text + "'");
  return value;
}

// On trailing text `value` is already overwritten: "1.5x" returns false but leaves 1.5.
bool parse_number(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  // ERANGE only says the value under- or overflowed; strtod still returns
  // the nearest double (a subnormal, 0 or an infinity), which is what a
  // simulator variable would hold.
  return *end == '\0';
}

std::pair<uint32_t, double> parse_variable(const std::string& text) {
  const size_t equals = text.find('=');
  double value = 0;
  if (equals == std::string::npos || !parse_number(text.substr(equals + 1), value))
    throw UsageError("bad variable '" + text + "': expected ID=NUMBER, e.g. 352=4366");
  // The bounds make the cast below lossless and refuse identifier 0.
  const long long id = parse_integer(text.substr(0, equals), 1, 0xFFFFFFFF, "variable identifier in '" + text + "'");
  return {uint32_t(id), value};
}

std::string describe_call(const host::ModuleHost& host, const host::ServiceCall& call) {
  if (call.offset == host::service::send_key_event)
    return "key event " + std::to_string(call.args[0]) + " value " + std::to_string(call.args[1]);
  const std::string name = host::service::name(call.offset);
  std::string line = (name.empty() ? "slot " + host::hex(call.offset, 2) : name) + "(";
  for (size_t i = 0; i < call.args.size(); ++i) line += (i ? ", " : "") + host::hex(call.args[i]);
  line += ")";
  // For these two calls the first argument locates a variable record, whose identifier is added.
  if (call.offset == host::service::refresh_module_var || call.offset == host::service::init_module_var)
    line += "  variable " + std::to_string(host.records().var(call.args[0]).id);
  return line;
}

void load_gauge(host::ModuleHost& host, const std::string& module, const std::string& gauge) {
  host.load(module);
  // A header of 0 means the loaded module has no such gauge.
  if (host.gauge_header(gauge) != 0) return;
  throw ToolError(host::no_gauge(gauge, host.gauge_names(), " in " + module));
}

}  // namespace gaugehost
