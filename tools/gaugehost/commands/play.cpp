// gaugehost play PANEL.toml STEPS | MODULE.gau GAUGE STEPS: runs the steps
// and writes an animated WebP with one picture after every frame (of the
// panel, of a gauge, or held under a click), played at --fps pictures a
// second. Its last picture is what `render` draws after the same steps.
#include <filesystem>
#include <iostream>
#include <memory>

#include "host/base/printable.h"
#include "host/panel/panel_file.h"
#include "host/steps/step_language.h"
#include "tools/gaugehost/commands/commands.h"
#include "tools/gaugehost/common/cli.h"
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

// The frames the steps run: each one a picture.
long long frames_in(const std::vector<host::Step>& steps) {
  long long frames = 0;
  for (const host::Step& s : steps) frames += s.frames_run();
  return frames;
}

}  // namespace

const Option play_options[] = {{"-o", "OUT.webp"}, {"--fps", "N", 1, 100}, {}};

const Command play_command = {
    "play", cmd_play, takes::module | takes::gauge | takes::panel | takes::steps, play_options,
    "PANEL.toml STEPS, or MODULE.gau GAUGE STEPS", nullptr,
    "MODULE.gau GAUGE STEPS | PANEL.toml STEPS  [--fps N] [-o OUT.webp]",
    "runs a steps file and writes an animated WebP with one picture per\n"
    "frame, at --fps pictures a second (default 20); its last picture is\n"
    "what render --steps draws"};

int cmd_play(const Args& args) { return run_command(play_command, args); }

int cmd_play(Invocation& in) {
  const PlayOptions o = parse_play(in);
  Stage* const stage = &in.stage();
  const std::vector<host::Step> steps = stage->read_steps(o.steps);
  if (frames_in(steps) >= max_pictures)
    throw UsageError(o.steps + " runs " + std::to_string(frames_in(steps)) + " frames; an animation holds at most " +
                     std::to_string(max_pictures - 1));
  const auto [width, height] = stage->picture_size();
  WebpAnimation animation(o.out, width, height, o.fps);
  stage->on_frame([&] { animation.add(stage->picture()); });
  for (const host::Step& s : steps) (void)stage->run(s);
  stage->on_frame(nullptr);
  // Steps after the last frame (or no frame at all) may still change the
  // picture: the animation ends on the picture as it stands.
  const host::Image end = stage->picture();
  if (animation.pictures() == 0 || animation.last().pixels != end.pixels) animation.add(end);
  animation.finish();
  std::cout << host::printable(o.out) << ": " << animation.pictures() << " pictures at " << o.fps << " a second\n";
  return 0;
}

}  // namespace gaugehost
