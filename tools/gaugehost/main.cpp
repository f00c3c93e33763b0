// gaugehost: loads gauge modules (alone, or placed on a panel) in the
// stand-in panel host and lists, prints, draws, animates, soaks, measures
// or serves their gauges. Each command
// lives in its own file; this one picks the command and turns every error
// into one line on stderr and a non-zero exit.
#include <iostream>
#include <string>

#include "host/host_error.h"
#include "tools/gaugehost/cli.h"

namespace {

const char* const help =
    "usage:\n"
    "  gaugehost list    MODULE.gau | PANEL.toml\n"
    "  gaugehost records MODULE.gau GAUGE | PANEL.toml [GAUGE]\n"
    "  gaugehost render  MODULE.gau GAUGE | PANEL.toml  [ID=VALUE]... [--steps FILE] [--frames N]\n"
    "                    [--hold N] [--click X,Y|AREA]... [--set ID=VALUE]... [-o OUT.png] [--log]\n"
    "  gaugehost play    MODULE.gau GAUGE STEPS | PANEL.toml STEPS  [--fps N] [-o OUT.webp]\n"
    "  gaugehost soak    MODULE.gau|PANEL.toml [GAUGE...] [--steps N] [--seed S] [--replay FILE]\n"
    "  gaugehost bench   MODULE.gau...|PANEL.toml [GAUGE...] [--counts] [--runs N] [--seconds S]\n"
    "  gaugehost serve   MODULE.gau... | PANEL.toml  [--port N] [--listen ADDRESS]\n"
    "  gaugehost --help\n"
    "\n"
    "A panel file (PANEL.toml) places gauges of several modules on one picture,\n"
    "all reading one set of simulator variables; see panels/ for one.\n"
    "\n"
    "list      the module's gauges and their record versions; a panel's gauges with\n"
    "          their modules, places and sizes\n"
    "records   a started gauge's records: header, element chain, calibration tables,\n"
    "          failure lists, mouse rectangles\n"
    "render    starts the gauge (or the panel), runs frames and clicks, and draws it\n"
    "          to a PNG\n"
    "play      runs a steps file and writes an animated WebP with one picture per\n"
    "          frame, at --fps pictures a second (default 20); its last picture is\n"
    "          what render --steps draws\n"
    "soak      drives the gauges of the module or panel (or the named ones) with a\n"
    "          seeded random sequence of frames, hostile variable values, clicks,\n"
    "          redraws, restarts and reloads, and checks after every step what must\n"
    "          always hold\n"
    "bench     what the modules and the host cost: exact guest instructions per\n"
    "          pass, callback and knob step; load time and frames per second\n"
    "serve     the live bench: a page in the browser with the gauges of the modules\n"
    "          running, a control for every variable they read, clicks and holds,\n"
    "          sweeps, the element chain, key events and service calls; on\n"
    "          127.0.0.1 port 8765 unless --listen and --port say otherwise (--port 0:\n"
    "          any free port); Ctrl-C stops it. Given a panel file, the whole panel\n"
    "          live, clicks on any of its gauges, Record (the steps done, to\n"
    "          download) and Play (a steps file, a frame at a time). A module or\n"
    "          panel file changed on disk is loaded again by itself, the gauges (the\n"
    "          panel) as they stood\n"
    "\n"
    "render options:\n"
    "  ID=VALUE     sets simulator variable ID before the gauge starts (e.g. 352=4366);\n"
    "               any number the C library reads, including nan and inf; variables\n"
    "               43 and 52 hold 32-bit integers (the value is truncated)\n"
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
    "  --hold N     keeps the next click's button down for N more frames (0 to 10000),\n"
    "               repeating on knobs\n"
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

}  // namespace

int main(int argc, char** argv) {
  const gaugehost::Args args(argv + 1, argv + argc);
  try {
    if (args.empty()) throw gaugehost::UsageError("no command given");
    const std::string& command = args[0];
    const gaugehost::Args rest(args.begin() + 1, args.end());
    if (command == "-h" || command == "--help" || command == "help") {
      std::cout << help;
      return 0;
    }
    if (command == "list") return gaugehost::run_list(rest);
    if (command == "records") return gaugehost::run_records(rest);
    if (command == "render") return gaugehost::run_render(rest);
    if (command == "play") return gaugehost::run_play(rest);
    if (command == "soak") return gaugehost::run_soak(rest);
    if (command == "bench") return gaugehost::run_bench(rest);
    if (command == "serve") return gaugehost::run_serve(rest);
    throw gaugehost::UsageError("unknown command '" + command + "'");
  } catch (const gaugehost::UsageError& e) {
    std::cerr << "gaugehost: " << e.what() << "; see gaugehost --help\n";
    return 2;
  } catch (const std::exception& e) {
    // Each error names the file it is about: the module that faulted or
    // would not load, the steps file that is missing.
    std::cerr << "gaugehost: " << e.what() << "\n";
    return 1;
  }
}
