// gaugehost play PANEL.toml STEPS | MODULE.gau GAUGE STEPS: runs the steps
// and writes an animated WebP (of the panel, of a gauge, or held under a
// click) that lasts as long as the frames take at the host's clock, with
// --fps pictures a second taken from them (common/picture_times.h). Its
// last picture is what `render` draws after the same steps.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

#include "host/base/frame_clock.h"
#include "host/base/printable.h"

#include "host/panel/panel_file.h"
#include "host/steps/step_language.h"
#include "tools/gaugehost/commands/commands.h"
#include "tools/gaugehost/common/cli.h"
#include "tools/gaugehost/common/picture_times.h"
#include "tools/gaugehost/common/stage.h"
#include "tools/gaugehost/common/webp_animation.h"

namespace gaugehost {
namespace {

// The most pictures one animation holds: over an hour at 20 a second.
constexpr long long max_pictures = 100000;

struct PlayOptions {
  std::string target, gauge, steps, out;
  int fps = 20;
};

PlayOptions parse_play(const Invocation& in) {
  PlayOptions o;
  o.target = in.file();
  o.gauge = in.gauge();
  o.steps = in.steps();
  o.out = in.given("-o") ? *in.last("-o") : std::filesystem::path(o.steps).stem().string() + ".webp";
  o.fps = int(in.whole("--fps", o.fps));
  return o;
}

// The frames the steps run.
long long frames_in(const std::vector<host::Step>& steps) {
  long long frames = 0;
  for (const host::Step& s : steps) frames += s.frames_run();
  return frames;
}

}  // namespace

// More pictures a second than frames would only repeat them.
const Option play_options[] = {{"-o", "OUT.webp"}, {"--fps", "N", 1, host::frames_per_second}, {}};

const Command play_command = {
    "play", cmd_play, takes::module | takes::gauge | takes::panel | takes::steps, play_options,
    "PANEL.toml STEPS, or MODULE.gau GAUGE STEPS", nullptr,
    "MODULE.gau GAUGE STEPS | PANEL.toml STEPS  [--fps N] [-o OUT.webp]",
    "runs a steps file and writes an animated WebP as long as its frames\n"
    "take at 60 a second, with --fps pictures a second (default 20, at most\n"
    "60); its last picture is what render --steps draws"};

int cmd_play(const Args& args) { return run_command(play_command, args); }

int cmd_play(Invocation& in) {
  const PlayOptions o = parse_play(in);
  Stage* const stage = &in.stage();
  const std::vector<host::Step> steps = stage->read_steps(o.steps);
  const long long frames = frames_in(steps);
  const PictureTimes times(frames, o.fps);
  if (times.count() >= max_pictures)
    throw UsageError(o.steps + " runs " + std::to_string(frames) + " frames, " + std::to_string(times.count()) +
                     " pictures at --fps " + std::to_string(o.fps) + "; an animation holds at most " +
                     std::to_string(max_pictures - 1));
  const auto [width, height] = stage->picture_size();
  WebpAnimation animation(o.out, width, height);
  long long ran = 0, next = 1;  // frames run; the picture to take next
  stage->on_frame([&] {
    if (++ran != times.frame_of(next) || next >= times.count()) return;
    animation.add(stage->picture(), times.end_ms(next));
    ++next;
  });
  for (const host::Step& s : steps) (void)stage->run(s);
  stage->on_frame(nullptr);
  // Steps after the last frame (or no frame at all) may still change the
  // picture: the animation ends on the picture as it stands.
  animation.add(stage->picture(), times.end_ms(times.count()));
  animation.finish();
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f", double(times.end_ms(times.count())) / 1000);
  std::cout << host::printable(o.out) << ": " << animation.pictures() << (animation.pictures() == 1 ? " picture at " : " pictures at ") << o.fps << " a second, " << seconds
            << " s (" << frames << " frames)\n";
  return 0;
}

}  // namespace gaugehost
