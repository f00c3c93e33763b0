// `render` and `play` on a panel file and on one gauge, through the
// commands themselves: a panel's picture is its gauges' own pictures, and
// an animation lasts as long as its frames at the host's clock, with a
// picture per frame at 60 a second, ending on what `render` draws.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "host/load/picture_file.h"
#include "host/draw/scale.h"
#include "tests/support/json_answer.h"
#include "tests/support/module_records.h"
#include "tests/support/picture_difference.h"
#include "tests/support/test_folder.h"
#include "tests/support/webp_frames.h"
#include "tools/gaugehost/commands/commands.h"
#include "tools/gaugehost/common/cli.h"
#include "tools/gaugehost/live/live_bench.h"
#include "tools/gaugehost/live/live_error.h"

namespace {

namespace fs = std::filesystem;

class Commands : public ::testing::Test {
 protected:
  Commands() : dir(folder.path) {
    std::ofstream(dir / "three.toml") << "size = [640, 300]\nbackground = \"#1c1c1c\"\n"
                                      << gauge("navrecv", "ki204", "10, 10") << gauge("navrecv", "ki229", "270, 10")
                                      << gauge("ampmeter", "ampmeter", "530, 10") << "size = [100, 100]\n";
  }

  static std::string gauge(const std::string& module, const std::string& name, const std::string& at) {
    return "[[gauge]]\nmodule = \"" + test::module_path(module) + "\"\nname = \"" + name + "\"\nat = [" + at + "]\n";
  }
  std::string file(const std::string& name) const { return (dir / name).string(); }
  std::string steps(const std::string& text) const {
    std::ofstream(dir / "steps.txt") << text;
    return file("steps.txt");
  }
  static void run(int (*command)(const gaugehost::Args&), const gaugehost::Args& args) {
    testing::internal::CaptureStdout();
    const int status = command(args);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0);
  }

  test::TestFolder folder;
  const fs::path dir;
};

TEST_F(Commands, APanelIsEachGaugesOwnPictureAtItsPlace) {
  const gaugehost::Args variables = {"773=1", "45=90", "81=120", "39=45", "352=4366", "25=32760"};
  gaugehost::Args args = {file("three.toml")};
  args.insert(args.end(), variables.begin(), variables.end());
  args.insert(args.end(), {"-o", file("panel.png")});
  run(gaugehost::cmd_render, args);
  const host::Image panel = host::read_png_file(file("panel.png"));
  ASSERT_EQ(std::pair(panel.width, panel.height), std::pair(640, 300));
  struct Place {
    const char* module;
    const char* gauge;
    int x, y, width, height;
  };
  for (const Place& p : {Place{"navrecv", "ki204", 10, 10, 0, 0}, Place{"navrecv", "ki229", 270, 10, 0, 0},
                         Place{"ampmeter", "ampmeter", 530, 10, 100, 100}}) {
    SCOPED_TRACE(p.gauge);
    gaugehost::Args own = {test::module_path(p.module), p.gauge};
    own.insert(own.end(), variables.begin(), variables.end());
    own.insert(own.end(), {"-o", file("own.png")});
    run(gaugehost::cmd_render, own);
    host::Image alone = host::read_png_file(file("own.png"));
    if (p.width) {
      // Drawn at its size: close to its own picture resampled.
      alone = host::scaled(alone, p.width, p.height);
      const test::Difference d = test::difference(panel, p.x, p.y, alone);
      EXPECT_LT(d.mean, test::scaled_mean_at_most);
      EXPECT_LT(d.share_over_8, test::scaled_share_over_8_at_most);
      continue;
    }
    int differing = 0;
    for (int y = 0; y < alone.height; ++y)
      for (int x = 0; x < alone.width; ++x) differing += panel.at(p.x + x, p.y + y) != alone.at(x, y);
    EXPECT_EQ(differing, 0);
  }
}

// At the host's 60 frames a second, one picture per frame, a still stretch
// included, and the last picture is the one `render --steps` draws; on a
// panel and on one gauge.
TEST_F(Commands, PlayHasAPicturePerFrameEndingOnTheRenderedPicture) {
  const std::string flight = steps(
      "set 773 1\nset 45 30\nframes 3\nsweep 45 30 120 5\nclick ki204 48 220 2\nframes 4\nframe ki204\nset 45 200\n");
  struct Case {
    gaugehost::Args target;
    size_t pictures;
  };
  // 3 + 5 + 2 held + 4 + 1 frames, then the course set after the last
  // frame, which the gauge shows only when framed: the end is the last frame.
  for (const Case& c : {Case{{file("three.toml")}, 15}, Case{{test::module_path("navrecv"), "ki204"}, 15}}) {
    SCOPED_TRACE(c.target[0]);
    gaugehost::Args play = c.target, render = c.target;
    play.insert(play.end(), {flight, "--fps", "60", "-o", file("flight.webp")});
    render.insert(render.end(), {"--steps", flight, "-o", file("flight.png")});
    run(gaugehost::cmd_play, play);
    run(gaugehost::cmd_render, render);
    const std::vector<host::Image> pictures = test::decode_webp(file("flight.webp"));
    ASSERT_EQ(pictures.size(), c.pictures);
    EXPECT_TRUE(pictures.back().pixels == host::read_png_file(file("flight.png")).pixels);
    EXPECT_TRUE(pictures[11].pixels == pictures[12].pixels) << "a still stretch keeps its pictures";
    EXPECT_FALSE(pictures[3].pixels == pictures[7].pixels) << "the sweep moves the course";
  }
}

// An animation lasts as long as its frames take at 60 a second (rounded to
// the millisecond), whatever --fps; picture k of round(frames * fps / 60)
// ends at k / fps, the last at the end. 394 frames are 6.6 s on the bench.
TEST_F(Commands, PlayLastsAsLongAsItsFramesAtTheHostsClock) {
  const struct Row {
    long long frames;
    int fps;
    size_t pictures;
    int end_ms;
  } rows[] = {
      {394, 20, 131, 6567}, {394, 60, 394, 6567}, {394, 24, 158, 6567}, {394, 1, 7, 6567},
      {6, 20, 2, 100},      {7, 7, 1, 117},       {1, 20, 1, 17},       {0, 20, 1, 50},  // no frame: a still
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.frames) + " frames at " + std::to_string(row.fps));
    const std::string flight = steps("set 773 1\n" + (row.frames ? "frames " + std::to_string(row.frames) + "\n" : ""));
    run(gaugehost::cmd_play, {test::module_path("navrecv"), "ki204", flight, "--fps", std::to_string(row.fps), "-o",
                              file("timed.webp")});
    const test::WebpFrames frames = test::decode_webp_frames(file("timed.webp"));
    ASSERT_EQ(frames.pictures.size(), row.pictures);
    EXPECT_EQ(frames.ends_ms.back(), row.end_ms);
    for (size_t k = 1; k < row.pictures; ++k) EXPECT_EQ(frames.ends_ms[k - 1], std::lround(k * 1000.0 / row.fps));
  }
}

// The picture at each 1/fps boundary is the one after the last frame run by
// then: picture k is frame floor(k * 60 / fps), as the animation at 60 a
// second shows it, and the last is the end.
TEST_F(Commands, PlayTakesThePictureAtEachBoundary) {
  const std::string flight = steps("set 773 1\nsweep 45 0 355 72\n");
  run(gaugehost::cmd_play, {test::module_path("navrecv"), "ki204", flight, "--fps", "60", "-o", file("all.webp")});
  const std::vector<host::Image> every = test::decode_webp(file("all.webp"));
  ASSERT_EQ(every.size(), 72u);
  for (size_t i = 1; i < every.size(); ++i)
    ASSERT_FALSE(every[i].pixels == every[i - 1].pixels) << "frame " << i + 1 << " looks like the one before";
  for (const int fps : {20, 24, 7}) {
    SCOPED_TRACE(std::to_string(fps) + " a second");
    run(gaugehost::cmd_play, {test::module_path("navrecv"), "ki204", flight, "--fps", std::to_string(fps), "-o",
                              file("some.webp")});
    const std::vector<host::Image> some = test::decode_webp(file("some.webp"));
    ASSERT_EQ(some.size(), size_t((2 * 72 * fps + 60) / 120));
    for (size_t k = 1; k < some.size(); ++k)
      EXPECT_TRUE(some[k - 1].pixels == every[k * 60 / fps - 1].pixels) << "picture " << k;
    EXPECT_TRUE(some.back().pixels == every.back().pixels);
  }
}

// ----- one steps file, every command that runs one -----

// What running a steps file came to, as far as a way of running it shows:
// the exit status, the one error line (after "gaugehost: "), and the
// picture at the end for a way that draws one. (A way that shows the
// variables, as the live bench does, compares them through `variables`.)
struct Outcome {
  bool applies = true;  // false: this way cannot be handed such a file
  int status = -1;
  std::string error;
  std::optional<host::Image> picture;
  std::optional<std::map<uint32_t, uint64_t>> variables;
};

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The tool itself run in `dir` with the arguments, as a user runs it.
Outcome run_tool(const fs::path& dir, const gaugehost::Args& args) {
  std::string command = "cd '" + dir.string() + "' && '" GAUGEHOST_TOOL "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  const int status = std::system((command + " >tool.out 2>tool.err").c_str());
  Outcome outcome;
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.error = read_text(dir / "tool.err");
  const std::string prefix = "gaugehost: ";
  if (outcome.error.starts_with(prefix)) outcome.error.erase(0, prefix.size());
  return outcome;
}

// The command's arguments: the command, the target, then the rest.
gaugehost::Args command(const char* name, const gaugehost::Args& target, const gaugehost::Args& rest) {
  gaugehost::Args args = {name};
  args.insert(args.end(), target.begin(), target.end());
  args.insert(args.end(), rest.begin(), rest.end());
  return args;
}

// A way to run a steps file on a target (a module and its gauge, or a panel
// file): each command that reads one, and the live bench's Play.
struct Way {
  const char* name;
  Outcome (*run)(const fs::path& dir, const gaugehost::Args& target, const std::string& steps);
};

// The live bench (serve) of the same target plays the file's text, as its
// page hands it a file, to the end; its picture is the gauge's place on the
// bench, or the whole panel. The page can only hand it a regular file.
Outcome bench_play(const fs::path& dir, const gaugehost::Args& target, const std::string& steps) {
  Outcome o;
  const fs::path path = fs::path(steps).is_absolute() ? fs::path(steps) : dir / steps;
  if (!fs::is_regular_file(path)) {
    o.applies = false;
    return o;
  }
  const auto refused = [&](const std::string& reason) {
    o.status = 1;
    o.error = reason + "\n";
    return o;
  };
  std::optional<gaugehost::LiveBench> bench;
  try {
    bench.emplace(std::vector<std::string>{target[0]}, std::chrono::milliseconds(0));
  } catch (const std::exception& e) {
    return refused(e.what());
  }
  nlohmann::json state;
  try {
    state = test::parse_answer(bench->play("", read_text(path), steps));
  } catch (const gaugehost::LiveError& e) {
    return refused(e.what());
  }
  for (int ticks = 0; !state.at("playing").is_null() && ticks < 100000; ++ticks)
    state = test::parse_answer(bench->tick("", std::nullopt, false, 0));
  if (!state.at("fault").is_null()) return refused(state.at("fault"));
  for (const nlohmann::json& m : state.at("modules"))
    if (!m.at("fault").is_null()) return refused(m.at("fault"));
  o.status = 0;
  o.error = "";
  std::ofstream(dir / "bench.png", std::ios::binary) << test::from_base64(state.at("picture").at("png"));
  host::Image picture = host::read_png_file((dir / "bench.png").string());
  if (target.size() > 1) {  // the gauge's own place on the bench
    const nlohmann::json panel = test::parse_answer(bench->panel());
    for (const nlohmann::json& g : panel.at("gauges")) {
      if (g.at("gauge") != target[1]) continue;
      host::Image own(g.at("width"), g.at("height"));
      for (int y = 0; y < own.height; ++y)
        for (int x = 0; x < own.width; ++x) own.at(x, y) = picture.at(int(g.at("x")) + x, int(g.at("y")) + y);
      picture = own;
    }
  }
  o.picture = picture;
  return o;
}

const Way ways[] = {
    {"render --steps",
     [](const fs::path& dir, const gaugehost::Args& target, const std::string& steps) {
       Outcome o = run_tool(dir, command("render", target, {"--steps", steps, "-o", "render.png"}));
       if (o.status == 0) o.picture = host::read_png_file((dir / "render.png").string());
       return o;
     }},
    {"play",
     [](const fs::path& dir, const gaugehost::Args& target, const std::string& steps) {
       Outcome o = run_tool(dir, command("play", target, {steps, "-o", "play.webp"}));
       const std::vector<host::Image> pictures = test::decode_webp(dir / "play.webp");
       if (o.status == 0 && !pictures.empty()) o.picture = pictures.back();
       EXPECT_EQ(o.status == 0, fs::exists(dir / "play.webp")) << "an animation is written when play succeeds only";
       return o;
     }},
    {"soak --replay",
     [](const fs::path& dir, const gaugehost::Args& target, const std::string& steps) {
       return run_tool(dir, command("soak", target, {"--replay", steps}));
     }},
    {"the live bench's Play", bench_play},
};

// Each steps file means one thing in every command that runs it: the same
// picture at the end, or the same fault or mistake, named by the file and
// its line, in one line and exit status 1. Gauges start alike everywhere,
// before the first step that runs one.
TEST_F(Commands, AStepsFileMeansTheSameInEveryCommand) {
  fs::create_directory(dir / "folder.steps");
  ASSERT_EQ(::mkfifo((dir / "fifo.steps").c_str(), 0600), 0);
  const gaugehost::Args ki204 = {test::module_path("navrecv"), "ki204"}, panel = {file("three.toml")},
                        install_fault = {test::module_path("broken_null_write"), "broken"},
                        frame_fault = {test::module_path("broken_generate_null_write"), "broken"};
  const struct Row {
    const char* about;
    gaugehost::Args target;
    std::string steps;  // the file's text, or a file that is not a steps file
    int line;           // the line an error names (0: the file itself)
    const char* says;   // what the error says; "" when the steps run through
  } rows[] = {
      {"knob and readout", ki204, "set 773 1\nset 45 100\nframe ki204\nclick ki204 82 164 0\nframe ki204\n"
                                  "click ki204 48 220 3\nframe ki204\n", 0, ""},
      {"a panel, the lights on after the last frame", panel,
       "set 773 1\nset 45 30\nframes 3\nsweep 45 30 120 5\nclick ki204 48 220 2\nframes 2\nset 619 1\n", 0, ""},
      {"a gauge restarted after the last frame", ki204, "set 773 1\nframes 3\nrestart ki204\n", 0, ""},
      {"a byte order mark", ki204, "\xEF\xBB\xBFset 773 1\nframes 2\n", 0, ""},
      {"a fault as the gauges start", install_fault, "frames 3\n", 1,
       "gauge \"broken\": install routine: write to unmapped memory at 0x00000000"},
      {"a fault in a frame", frame_fault, "set 773 1\n# on\nframes 2\n", 3,
       "gauge \"broken\": generate routine: write to unmapped memory at 0x00000000"},
      {"a gauge the module lacks", ki204, "set 773 1\nframe ki205\n", 2, "no gauge \"ki205\" (there are: ki204"},
      {"a gauge the panel lacks", panel, "frames 1\nclick ki203 1 1 0\n", 2, "no gauge \"ki203\""},
      {"unprintable bytes", ki204, "frames 1\nfr\x01me\xff ki204\n", 2, "not a step: 'fr\\x01me\\xff ki204'"},
      {"a directory", ki204, "folder.steps", 0, "a directory, not a regular file"},
      {"a pipe", ki204, "fifo.steps", 0, "not a regular file"},
      {"a device", ki204, "/dev/zero", 0, "not a regular file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.about);
    std::string steps = row.steps;
    if (!fs::exists(dir / steps) && !fs::exists(steps)) {
      std::ofstream(dir / "row.steps", std::ios::binary) << row.steps;
      steps = "row.steps";
    }
    const std::string place = row.line ? steps + ":" + std::to_string(row.line) : steps;
    std::optional<host::Image> picture;
    for (const Way& way : ways) {
      SCOPED_TRACE(way.name);
      fs::remove(dir / "play.webp");
      const Outcome o = way.run(dir, row.target, steps);
      if (!o.applies) continue;
      if (*row.says == '\0') {
        EXPECT_EQ(o.status, 0) << o.error;
        EXPECT_EQ(o.error, "");
      } else {
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.error.find(place), std::string::npos) << o.error;
        EXPECT_NE(o.error.find(row.says), std::string::npos) << o.error;
        EXPECT_EQ(std::count(o.error.begin(), o.error.end(), '\n'), 1) << o.error;
      }
      if (o.picture && picture) EXPECT_TRUE(o.picture->pixels == picture->pixels) << "the picture at the end differs";
      if (o.picture) picture = o.picture;
    }
    EXPECT_EQ(picture.has_value(), *row.says == '\0');
  }
}

}  // namespace
