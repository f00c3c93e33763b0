/*
 * Reads a command's words into an Invocation, then builds what the command works on when it is
 * asked for. The reader fills the lists of files, gauges, variables and options, and the row's
 * function runs only if that pass threw nothing. The accessors build hosts, panel, stage and bench
 * from those lists and keep them, so a second ask returns the same object. The panel, its feed and
 * the loaded gauges share one reading of the panel file, while a stage reads the file again for
 * itself.
 */
#include "tools/gaugehost/common/command.h"

#include <algorithm>

#include "host/panel/panel_file.h"
#include "tools/gaugehost/common/stage.h"
#include "tools/gaugehost/live/live_bench.h"

namespace gaugehost {

// Reads a command line by its row, in one pass from left to right, so that
// of two mistakes the first is said.
class ArgumentReader {
 public:
  ArgumentReader(Invocation& in, const Args& args) : in_(in), row_(in.command()), args_(args) {}

  void read() {
    if (row_.takes & takes::module) {
      read_leading();
    } else {
      read_rest(0);
      if (in_.files_.empty()) throw needs();
    }
    // Both branches leave at least one file, so front() is valid here. Testing after the whole
    // pass means a bad option is said before a wrong kind of file.
    if ((row_.takes & takes::panel_only) && !host::is_panel_file(in_.files_.front())) throw needs();
  }

 private:
  bool takes(unsigned what) const { return (row_.takes & what) != 0; }
  bool has_options() const { return (row_.options && row_.options[0].name) || takes(takes::variables); }
  UsageError needs() const { return UsageError(std::string(row_.name) + " needs " + row_.needs); }
  UsageError too_many() const {
    return row_.too_many ? UsageError(std::string(row_.name) + " " + row_.too_many) : needs();
  }

  // A module (and its gauge) or a panel file first, then a steps file; an
  // option in their place is a mistake of what it takes.
  void read_leading() {
    const bool panel = takes(takes::panel) && !args_.empty() && host::is_panel_file(args_[0]);
    // Counts the words with a fixed place: MODULE GAUGE STEPS makes 3, but a panel file on the
    // same row makes 2, since no gauge follows it.
    const size_t lead = 1 + (!panel && takes(takes::gauge)) + takes(takes::steps);
    if (args_.size() < lead) throw needs();
    // A row without options takes a word starting with "-" as an ordinary name.
    if (has_options())
      for (size_t i = 1; i < lead; ++i)
        if (args_[i].starts_with("-")) throw needs();
    in_.files_.push_back(args_[0]);
    if (!panel && takes(takes::gauge)) in_.gauges_.push_back(args_[1]);
    if (takes(takes::steps)) in_.steps_ = args_[lead - 1];
    // What follows is only for rows with neither options nor variables, where at most a panel's
    // one gauge may be left over.
    if (has_options()) return read_rest(lead);
    const size_t rest = args_.size() - lead;
    if (rest == 1 && panel && takes(takes::panel_gauge)) {
      in_.gauges_.push_back(args_[lead]);
    } else if (rest > 0) {
      throw panel && takes(takes::panel_gauge) ? too_many() : needs();
    }
  }

  const Option* option(const std::string& name) const {
    for (const Option* o = row_.options; o && o->name; ++o)
      if (name == o->name) return o;
    return nullptr;
  }

  void read_rest(size_t from) {
    for (size_t i = from; i < args_.size(); ++i) {
      const std::string& arg = args_[i];
      if (const Option* o = option(arg)) {
        std::string value;
        // Moves i onto the value, so the loop steps past it and a value such as "-x" is not read
        // as an option.
        if (o->value) value = option_value(args_, i);
        // Only checks the range; the text itself is stored and whole() converts it later. With min
        // and max both left at 0 nothing is checked.
        if (o->max > o->min) (void)parse_integer(value, o->min, o->max, o->name);
        in_.options_.emplace_back(arg, value);
      } else if (takes(takes::variables) && !(arg.starts_with("-") && arg.find('=') == std::string::npos)) {
        // "-5=1" comes here because it holds "=", while "-x" falls through to the unknown option
        // error. A word without a dash comes here even without "=", and parse_variable refuses it.
        in_.variables_.push_back(parse_variable(arg));
      } else if (!takes(takes::module)) {
        if (arg.starts_with("-")) throw UsageError("unknown option '" + arg + "'");
        positional(arg);
      } else if (arg.starts_with("-") && (takes(takes::variables) || takes(takes::gauges))) {
        throw UsageError("unknown option '" + arg + "'");
      } else if (takes(takes::gauges)) {
        in_.gauges_.push_back(arg);
      } else {
        throw UsageError("unknown argument '" + arg + "'");
      }
    }
  }

  // A word that is no option where the files may be anywhere: one panel
  // file alone, or modules (and the gauges named, which may come first).
  void positional(const std::string& arg) {
    if (takes(takes::panel_only)) {
      if (!in_.files_.empty()) throw too_many();
      in_.files_.push_back(arg);
    } else if (host::is_panel_file(arg)) {
      // A panel file must be the only file. Gauge names before it do not count, as they leave
      // files_ empty.
      if (!in_.files_.empty()) throw too_many();
      in_.files_.push_back(arg);
      panel_ = true;
    } else if (panel_) {
      throw too_many();
    } else if (takes(takes::gauges) && !arg.ends_with(".gau")) {
      // On a row with takes::gauges "Altimeter" is a gauge and "a.gau" a file; without that flag
      // both are files.
      in_.gauges_.push_back(arg);
    } else {
      in_.files_.push_back(arg);
    }
  }

  Invocation& in_;
  const Command& row_;
  const Args& args_;
  bool panel_ = false;  // a panel file given
};

int run_command(const Command& command, const Args& args, const std::string& program) {
  Invocation in(command);
  in.program_ = program;
  ArgumentReader(in, args).read();
  return command.run(in);
}

Invocation::Invocation(const Command& command) : command_(command) {}
// Defined here because the header only declares Stage and LiveBench, and unique_ptr needs the
// whole type to delete them.
Invocation::~Invocation() = default;

bool Invocation::is_panel() const { return !files_.empty() && host::is_panel_file(files_.front()); }

// Searches from the back, so "--fps 20 --fps 30" gives 30. The pointer is into options_ and lives
// no longer than the Invocation.
const std::string* Invocation::last(const std::string& option) const {
  for (auto o = options_.rbegin(); o != options_.rend(); ++o)
    if (o->first == option) return &o->second;
  return nullptr;
}

// For options with a range in their row: the text of others was not checked, and std::stoll throws
// on a word that is no number.
long long Invocation::whole(const std::string& option, long long otherwise) const {
  const std::string* value = last(option);
  return value ? std::stoll(*value) : otherwise;
}

host::ModuleHost& Invocation::host() {
  if (!host_) {
    // Kept in a local until loading succeeds, so a throw leaves host_ null and no half-loaded host
    // is handed out later.
    auto host = std::make_unique<host::ModuleHost>();
    if (command_.takes & takes::gauge) {
      load_gauge(*host, file(), gauges_.at(0));
    } else {
      host->load(file());
    }
    host_ = std::move(host);
  }
  return *host_;
}

host::Panel& Invocation::panel() {
  if (!panel_) panel_ = host::read_panel_file(file(), &feed_);
  return *panel_;
}

const std::optional<host::FeedConfig>& Invocation::feed() {
  (void)panel();
  // Only reading the panel fills feed_, so an empty one now means that the file has no feed.
  return feed_;
}

Stage& Invocation::stage() {
  if (!stage_) stage_ = new_stage();
  return *stage_;
}

// Uses the first file alone, and loads it anew on each call, so stages share no module state.
std::unique_ptr<Stage> Invocation::new_stage() const { return Stage::of(file(), gauges_); }

// The optional is set last and marks the work as done, even when the list in it is empty.
void Invocation::load_gauges() {
  if (gauges_loaded_) return;
  std::vector<Gauge> loaded;
  auto take = [&](host::ModuleHost& host, const std::string& gauge) {
    if (gauges_.empty() || std::find(gauges_.begin(), gauges_.end(), gauge) != gauges_.end())
      loaded.push_back({&host, gauge});
  };
  if (is_panel()) {
    host::Panel& laid_out = panel();
    for (const std::string& gauge : laid_out.gauge_names()) take(*laid_out.find(gauge)->host, gauge);
    module_hosts_ = laid_out.hosts();
  } else {
    for (const std::string& module : files_) {
      // Each host is allocated on its own, so the raw pointers kept below stay valid when
      // own_hosts_ grows.
      host::ModuleHost& host = *own_hosts_.emplace_back(std::make_unique<host::ModuleHost>());
      host.load(module);
      module_hosts_.push_back(&host);
      for (const std::string& gauge : host.gauge_names()) take(host, gauge);
    }
  }
  // One match is enough: a name found in two modules gives two entries, one for each host.
  for (const std::string& gauge : gauges_)
    if (std::none_of(loaded.begin(), loaded.end(), [&](const Gauge& g) { return g.gauge == gauge; }))
      throw ToolError("no gauge \"" + gauge + "\" in the modules given");
  gauges_loaded_ = std::move(loaded);
}

const std::vector<host::ModuleHost*>& Invocation::module_hosts() {
  load_gauges();
  return module_hosts_;
}

const std::vector<Invocation::Gauge>& Invocation::gauges_loaded() {
  load_gauges();
  return *gauges_loaded_;
}

LiveBench& Invocation::live_bench() {
  if (!live_bench_) {
    live_bench_ = std::make_unique<LiveBench>(files_);
    live_bench_->run_as(program_);
  }
  return *live_bench_;
}

}  // namespace gaugehost
