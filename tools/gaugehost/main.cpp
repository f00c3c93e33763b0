// gaugehost: loads gauge modules (alone, or placed on a panel) in the
// stand-in panel host and lists, prints, draws, animates, soaks, measures
// or serves their gauges. Each command lives in its own file under
// commands/; this one picks the command from its table and turns every
// error into one line on stderr and a non-zero exit.
#include <malloc.h>

#include <iostream>
#include <string>

#include "host/module/gauge_calls.h"
#include "host/base/host_error.h"
#include "host/base/printable.h"
#include "host/sim/sim_variables.h"
#include "tools/gaugehost/commands/commands.h"

namespace gaugehost {
namespace {

// One row per command, as git's table of its builtins: its name, its
// function, what it takes, its options, what it says when what it takes is
// missing (or more is given), and its help; `gaugehost --help` is made
// from these rows and the options below them.
//
// The dispatcher (run_command, common/command.cpp) reads the command line
// by the row before the function runs: the module, its gauge, the panel
// file, the steps file, the ID=VALUE variables (takes::*), each option and
// its value, a whole number's range; any mistake is a usage error naming
// the command. The function gets an Invocation with what was given and the
// set-up made from it on its first ask: the module loaded and its gauge
// checked (host()), the panel file read with its feed (panel(), feed()),
// the gauges on a stage (stage(), new_stage()), the modules in hosts of
// their own with the gauges named found among them (gauges_loaded()), the
// live bench (live_bench()).
//
// Adding a command (docs/commands.md): write commands/NAME.cpp with
//   int cmd_NAME(Invocation& in)
// in namespace gaugehost (the build finds the file and declares the
// function), and add its row below, with its options, if it has any, as an
// Option list ended by {} above the table. Its usage and summary appear in
// --help as they are written in the row. (render's and play's rows sit in
// their files, since the tests run those two in-process.)
const Option no_options[] = {{}};

const Option soak_options[] = {
    {"--steps", "N", 1, 1'000'000'000}, {"--seed", "S", 0, INT64_MAX}, {"--replay", "FILE"}, {}};

const Option bench_options[] = {{"--counts"}, {"--runs", "N", 1, 1000}, {"--seconds", "S"}, {}};

const Option serve_options[] = {{"--port", "N", 0, 65535}, {"--listen", "ADDRESS"}, {"--host", "NAME"},
                                 {"--token-file", "FILE"}, {"--recordings", "DIR"}, {}};

const Option record_options[] = {{"-o", "FLIGHT.steps"}, {"--seconds", "S"}, {}};

const Command commands[] = {
    {"list", cmd_list, takes::module | takes::panel, no_options,
     "exactly one MODULE.gau or PANEL.toml", nullptr,
     "MODULE.gau | PANEL.toml",
     "the module's gauges and their record versions; a panel's gauges with\n"
     "their modules, places and sizes"},
    {"records", cmd_records, takes::module | takes::gauge | takes::panel | takes::panel_gauge, no_options,
     "MODULE.gau and GAUGE, or PANEL.toml [GAUGE]", "needs PANEL.toml [GAUGE]",
     "MODULE.gau GAUGE | PANEL.toml [GAUGE]",
     "a started gauge's records: header, element chain, calibration tables,\n"
     "failure lists, mouse rectangles"},
    render_command,
    play_command,
    {"soak", cmd_soak, takes::module | takes::panel | takes::gauges, soak_options,
     "MODULE.gau or PANEL.toml", nullptr,
     "MODULE.gau|PANEL.toml [GAUGE...] [--steps N] [--seed S] [--replay FILE]",
     "drives the gauges of the module or panel (or the named ones) with a\n"
     "seeded random sequence of frames, hostile variable values, clicks,\n"
     "redraws, restarts and reloads, and checks after every step what must\n"
     "always hold"},
    {"bench", cmd_bench, takes::modules | takes::panel | takes::gauges, bench_options,
     "MODULE.gau or PANEL.toml", "takes modules or one panel file",
     "MODULE.gau...|PANEL.toml [GAUGE...] [--counts] [--runs N] [--seconds S]",
     "what the modules and the host cost: exact guest instructions per\n"
     "pass, callback and knob step; load time and frames per second"},
    {"serve", cmd_serve, takes::modules | takes::panel, serve_options,
     "at least one MODULE.gau, or a PANEL.toml", "takes one PANEL.toml alone, or MODULE.gau files",
     "MODULE.gau... | PANEL.toml  [--port N] [--listen ADDRESS] [--host NAME]...\n"
     "[--token-file FILE] [--recordings DIR]",
     "the live bench: a page in the browser with the gauges running, a\n"
     "control for every variable they read, clicks and holds, sweeps, the\n"
     "element chain, key events and service calls, Record (each recording\n"
     "written as it grows to recording-DATE-TIME.steps in the folder it\n"
     "started in, or in --recordings DIR) and Play; on\n"
     "127.0.0.1 port 8765 unless --listen and --port say otherwise (--port 0:\n"
     "any free port); Ctrl-C stops it. A module or panel file changed on\n"
     "disk is loaded again by itself, the panel as it stood. It answers only\n"
     "to its address's names (--host NAME adds one) and takes changes only\n"
     "from its pages or with the header X-Gaugehost: 1; on an address but\n"
     "127.0.0.1 and ::1 every request needs the token in the link it prints\n"
     "(--token-file FILE: the token kept in FILE, made there if missing)"},
    {"record", cmd_record, takes::panel_only, record_options,
     "a PANEL.toml with a [feed]", "takes one PANEL.toml",
     "PANEL.toml  [-o FLIGHT.steps] [--seconds S]",
     "follows the panel file's [feed] from a running simulator and records\n"
     "it as steps (default flight.steps; FLIGHT.steps.partial as it grows),\n"
     "until Ctrl-C (or SIGTERM, SIGHUP) or S seconds; play turns the file\n"
     "into an animation, render --steps into its last picture"},
};

// The --hold line names the host's click repeat rule.
static_assert(host::click_repeat_delay_frames == 30 && host::click_repeat_interval_frames == 4,
              "say the click repeat rule's frames in the --hold help");

// "43 and 52": the variables the modules read as 32-bit integers, by the
// simulator's table.
std::string integer_variables() {
  std::vector<std::string> ids;
  for (const host::SimVariable* v = host::known_variables_begin(); v != host::known_variables_end(); ++v)
    if (v->is_integer) ids.push_back(std::to_string(v->id));
  std::string text;
  for (size_t i = 0; i < ids.size(); ++i) text += (i == 0 ? "" : i + 1 == ids.size() ? " and " : ", ") + ids[i];
  return text;
}

std::string options_help() {
  return
    "render options:\n"
    "  ID=VALUE     sets simulator variable ID before the gauge starts (e.g. 352=4366);\n"
    "               any number the C library reads, including nan and inf; variables\n"
    "               " + integer_variables() + " hold 32-bit integers (the value is truncated)\n"
    "  --frames N   frames run after the gauge starts, before any click (default 1;\n"
    "               0 draws the gauge as it stands after starting)\n"
    "  --click X,Y  clicks face pixel X,Y (on a panel: panel pixel X,Y); each click is\n"
    "               followed by one frame (of the whole panel)\n"
    "  --click AREA clicks the middle of a click area: its number (1 = first) or what\n"
    "               it does: decrement, increment, toggle\n"
    "  --set ID=VALUE sets variable ID at that point among the clicks, then runs one frame\n"
    "  --steps FILE runs the steps in FILE (frame G, frames N, sweep ID FROM TO N,\n"
    "               set ID VALUE, click G X Y HOLD, ...;\n"
    "               as soak prints and replays them) after the variables, before any\n"
    "               click; --frames then defaults to 0\n"
    "  --hold N     keeps the next click's button down for N more frames (0 to 10000):\n"
    "               a knob steps at the press, again once held 30 frames, then every\n"
    "               4 frames (in the live bench, 60 frames a second)\n"
    "  -o OUT.png   where the picture goes (default GAUGE.png)\n"
    "  --log        prints each step's panel-service calls and key events, and the text\n"
    "               of every string element, to stdout\n"
    "\n"
    "soak options:\n"
    "  --steps N     steps in all (default 100000)\n"
    "  --seed S      the seed of the sequence (default 1); the same seed, the same steps\n"
    "  --replay FILE runs the steps in FILE (as a failed soak prints them) instead\n"
    "\n"
    "bench options:\n"
    "  --counts      the exact instruction counts only, without the host's timings\n"
    "  --runs N      each timing is the median of N runs (default 5)\n"
    "  --seconds S   how long one run repeats its work (default 0.25)\n"
    "\n"
    "Errors go to stderr as one line; the exit status is 2 for a usage error, 1 for\n"
    "any other failure (a module that will not load, a fault in the module).\n";
}

// Text with every line after the first indented to `column`.
std::string indented(const std::string& text, size_t column) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\n') out.append(column, ' ');
  }
  return out;
}

std::string help() {
  std::string text = "usage:\n";
  for (const Command& c : commands)
    text += "  gaugehost " + (std::string(c.name) + "        ").substr(0, 8) + indented(c.usage, 20) + "\n";
  text += "  gaugehost --help\n\n"
          "A panel file (PANEL.toml) places gauges of several modules on one picture,\n"
          "all reading one set of simulator variables; see panels/ for one.\n\n";
  for (const Command& c : commands)
    text += (std::string(c.name) + "          ").substr(0, 10) + indented(c.summary, 10) + "\n";
  return text + "\n" + options_help();
}

// Pictures and the WebP encoder's tables, about a megabyte each for a
// panel, are allocated and freed at every frame: kept in glibc's heap
// rather than mapped afresh and trimmed, their pages are reused instead of
// faulted in again. What the heap keeps is bounded by the threshold.
void keep_freed_memory() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest glibc takes
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
}

}  // namespace
}  // namespace gaugehost

int main(int argc, char** argv) {
  using namespace gaugehost;
  keep_freed_memory();
  const gaugehost::Args args(argv + 1, argv + argc);
  try {
    if (args.empty()) throw gaugehost::UsageError("no command given");
    const std::string& command = args[0];
    const gaugehost::Args rest(args.begin() + 1, args.end());
    if (command == "-h" || command == "--help" || command == "help") {
      std::cout << help();
      return 0;
    }
    for (const Command& c : commands)
      if (command == c.name) return run_command(c, rest, argv[0]);
    throw gaugehost::UsageError("unknown command '" + command + "'");
  } catch (const gaugehost::UsageError& e) {
    std::cerr << "gaugehost: " << host::printable(e.what()) << "; see gaugehost --help\n";
    return 2;
  } catch (const std::exception& e) {
    // Each error names the file it is about: the module that faulted or
    // would not load, the steps file that is missing.
    std::cerr << "gaugehost: " << host::printable(e.what()) << "\n";
    return 1;
  }
}
