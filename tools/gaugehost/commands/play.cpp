// gaugehost play PANEL.toml STEPS | MODULE.gau GAUGE STEPS: runs the steps
// and writes an animated WebP with one picture after every frame (of the
// panel, of a gauge, or held under a click), played at --fps pictures a
// second. Its last picture is what `render` draws after the same steps.
#include <filesystem>
#include <iostream>
#include <memory>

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

PlayOptions parse_play(const Args& args) {
  const bool panel = !args.empty() && host::is_panel_file(args[0]);
  const size_t positional = panel ? 2 : 3;
  bool options_first = false;  // play MODULE.gau STEPS -o OUT: the gauge left out
  for (size_t i = 1; i < positional && i < args.size(); ++i) options_first = options_first || args[i].starts_with("-");
  if (args.size() < positional || options_first)
    throw UsageError("play needs PANEL.toml STEPS, or MODULE.gau GAUGE STEPS");
  PlayOptions o;
  o.target = args[0];
  o.gauge = panel ? "" : args[1];
  o.steps = args[positional - 1];
  o.out = std::filesystem::path(o.steps).stem().string() + ".webp";
  for (size_t i = positional; i < args.size(); ++i) {
    if (args[i] == "-o") {
      o.out = option_value(args, i);
    } else if (args[i] == "--fps") {
      o.fps = int(parse_integer(option_value(args, i), 1, 100, "--fps"));
    } else {
      throw UsageError("unknown argument '" + args[i] + "'");
    }
  }
  return o;
}

// The frames the steps run: each one a picture.
long long frames_in(const std::vector<host::Step>& steps) {
  long long frames = 0;
  for (const host::Step& s : steps) frames += s.frames_run();
  return frames;
}

}  // namespace

int cmd_play(const Args& args) {
  const PlayOptions o = parse_play(args);
  const std::unique_ptr<Stage> stage = o.gauge.empty() ? Stage::of(o.target) : Stage::of(o.target, {o.gauge});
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
  std::cout << o.out << ": " << animation.pictures() << " pictures at " << o.fps << " a second\n";
  return 0;
}

}  // namespace gaugehost
