#pragma once
// A gaugehost command as its row in main.cpp's table gives it: what it
// takes (a module, a gauge, a panel file, a steps file, ...), its options,
// and the function that does the work. The dispatcher (run_command) reads
// the command line by the row, says every mistake in it, and hands the
// function an Invocation: what was given, and the set-up built from it (a
// loaded module, a panel, a stage, a live bench) on the function's first
// ask.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/feed/feed.h"
#include "tools/gaugehost/common/cli.h"

namespace host {
class ModuleHost;
class Panel;
}  // namespace host

namespace gaugehost {

class Invocation;
class LiveBench;
class Stage;

// What a command takes, before and among its options; a row's `takes` is
// a combination of these.
namespace takes {
enum : unsigned {
  module = 1u << 0,       // MODULE.gau, first on the line
  modules = 1u << 1,      // MODULE.gau files, one or more, anywhere on the line
  panel = 1u << 2,        // or PANEL.toml in the place of the module(s)
  panel_only = 1u << 3,   // PANEL.toml, anywhere on the line, and no module
  gauge = 1u << 4,        // after the module: GAUGE, one of its gauges
  panel_gauge = 1u << 5,  // after the panel file: [GAUGE], one of its gauges, or none
  gauges = 1u << 6,       // [GAUGE...]: gauges named among the options (a module's: not ending .gau)
  steps = 1u << 7,        // then STEPS: a steps file
  variables = 1u << 8,    // ID=VALUE among the options: simulator variables
};
}  // namespace takes

// One option of a command: "-o" with its value, "--log" without. A whole
// number's range is checked as the option is read ("--fps must be a whole
// number from 1 to 100, not 'x'"); the command reads any other value itself.
struct Option {
  const char* name = nullptr;   // null ends a command's list
  const char* value = nullptr;  // the value's word ("FILE", "N"); null for an option without one
  long long min = 0, max = 0;   // a whole number from min to max, when max > min
};

// One row of the command table.
struct Command {
  const char* name;
  int (*run)(Invocation&);
  unsigned takes;               // of takes::*
  const Option* options;        // ended by an Option without a name; null: none
  const char* needs;            // said ("NAME needs ...") when what it takes is not there
  const char* too_many;         // said ("NAME ...") when more is given than it takes; null: needs
  const char* usage;            // for --help: what it takes and its options
  const char* summary;          // for --help: what it does
};

// Reads `args` (the words after the command's name) as the row says, then
// runs the row's function. Throws UsageError for a mistake on the command
// line, and whatever the set-up or the command throws.
// `program`: the tool as it was started (argv[0]).
int run_command(const Command& command, const Args& args, const std::string& program = "gaugehost");

// What the command line gave a command, and its set-up, built on the
// first ask (so that a command reads what it reads itself first).
class Invocation {
 public:
  explicit Invocation(const Command& command);
  ~Invocation();
  Invocation(const Invocation&) = delete;
  Invocation& operator=(const Invocation&) = delete;

  const Command& command() const { return command_; }
  // The module, the modules or the panel file, as given.
  const std::vector<std::string>& files() const { return files_; }
  const std::string& file() const { return files_.front(); }
  bool is_panel() const;
  // The gauges named, in the order given.
  const std::vector<std::string>& gauges() const { return gauges_; }
  // The one gauge named, or "" (on a panel file, none is).
  std::string gauge() const { return gauges_.size() == 1 ? gauges_[0] : ""; }
  // The steps file (takes::steps).
  const std::string& steps() const { return steps_; }
  // ID=VALUE given (takes::variables), in order.
  const std::vector<std::pair<uint32_t, double>>& variables() const { return variables_; }
  // Every option given, with its value ("" for one without), in order.
  const std::vector<std::pair<std::string, std::string>>& options() const { return options_; }
  bool given(const std::string& option) const { return last(option) != nullptr; }
  // The value of the option's last use, or null if it was not given.
  const std::string* last(const std::string& option) const;
  // A whole-number option's value (checked as it was read), or `otherwise`.
  long long whole(const std::string& option, long long otherwise) const;

  // ----- the set-up -----
  // The module loaded, the gauge named (takes::gauge) checked there
  // ("no gauge "G" in M (it has: ...)").
  host::ModuleHost& host();
  // The panel file read, and its feed if it has one.
  host::Panel& panel();
  const std::optional<host::FeedConfig>& feed();
  // The gauges on a stage: of the panel file, or of the module; the named
  // ones, or all of them.
  Stage& stage();
  // Another such stage, for a command that needs several one after another.
  std::unique_ptr<Stage> new_stage() const;
  // The modules (each in a host of its own, in the order given) or the
  // panel file's; and their gauges, all of them or the named ones, in the
  // order of the modules and their gauges ("no gauge "G" in the modules
  // given" for one not among them).
  struct Gauge {
    host::ModuleHost* host;
    std::string gauge;
  };
  const std::vector<host::ModuleHost*>& module_hosts();
  const std::vector<Gauge>& gauges_loaded();
  // The live bench of the panel file, or of a panel made from the modules.
  LiveBench& live_bench();

 private:
  friend int run_command(const Command&, const Args&, const std::string&);
  friend class ArgumentReader;
  void load_gauges();

  const Command& command_;
  std::string program_ = "gaugehost";  // argv[0]
  std::vector<std::string> files_, gauges_;
  std::string steps_;
  std::vector<std::pair<uint32_t, double>> variables_;
  std::vector<std::pair<std::string, std::string>> options_;

  std::unique_ptr<host::ModuleHost> host_;
  std::unique_ptr<host::Panel> panel_;
  std::optional<host::FeedConfig> feed_;
  std::unique_ptr<Stage> stage_;
  std::vector<std::unique_ptr<host::ModuleHost>> own_hosts_;
  std::vector<host::ModuleHost*> module_hosts_;
  std::optional<std::vector<Gauge>> gauges_loaded_;
  std::unique_ptr<LiveBench> live_bench_;
};

}  // namespace gaugehost
