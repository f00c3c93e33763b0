// `render` and `play` on a panel file and on one gauge, through the
// commands themselves: a panel's picture is its gauges' own pictures, and
// an animation has a picture per frame, ending on what `render` draws.
#include <gtest/gtest.h>
#include <webp/demux.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/picture_file.h"
#include "host/scale.h"
#include "tests/module_records.h"
#include "tests/test_folder.h"
#include "tools/gaugehost/commands/commands.h"
#include "tools/gaugehost/common/cli.h"

namespace {

namespace fs = std::filesystem;

// The pictures of an animated WebP, decoded.
std::vector<host::Image> decode_webp(const fs::path& path) {
  // A file that can't be opened leaves `bytes` empty; the decoder refuses that, and the caller's
  // check of the number of pictures fails instead of the decoding.
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this a variable; without them the line
  // would declare a function.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  // `data` only points into `bytes`, and the decoder reads from there as it goes, so `bytes` must
  // live until the decoder is deleted.
  const WebPData data{bytes.data(), bytes.size()};
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (!decoder) return {};
  WebPAnimInfo info;
  WebPAnimDecoderGetInfo(decoder, &info);
  std::vector<host::Image> pictures;
  uint8_t* rgba;
  int timestamp;
  // `rgba` points at the decoder's own canvas, which the next call draws over, so the pixels are
  // copied out on each turn. A frame that fails to decode also ends the loop, and the list is then
  // short.
  while (WebPAnimDecoderHasMoreFrames(decoder) && WebPAnimDecoderGetNext(decoder, &rgba, &timestamp)) {
    host::Image picture(int(info.canvas_width), int(info.canvas_height));
    // Four bytes a pixel, the fourth, alpha, left out: pixel 2 comes from bytes 8, 9 and 10.
    for (size_t i = 0; i < picture.pixels.size(); ++i)
      picture.pixels[i] = host::rgb(rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]);
    pictures.push_back(std::move(picture));
  }
  WebPAnimDecoderDelete(decoder);
  return pictures;
}

class Commands : public ::testing::Test {
 protected:
  // The last `size` line follows the ampmeter's entry and so belongs to that gauge alone; the
  // other two are drawn at their own size. The stream is a temporary, closed at the end of the
  // statement, so the panel is on disk before a command reads it.
  Commands() : dir(folder.path) {
    std::ofstream(dir / "three.toml") << "size = [640, 300]\nbackground = \"#1c1c1c\"\n"
                                      << gauge("navrecv", "ki204", "10, 10") << gauge("navrecv", "ki229", "270, 10")
                                      << gauge("ampmeter", "ampmeter", "530, 10") << "size = [100, 100]\n";
  }

  static std::string gauge(const std::string& module, const std::string& name, const std::string& at) {
    return "[[gauge]]\nmodule = \"" + test::module_path(module) + "\"\nname = \"" + name + "\"\nat = [" + at + "]\n";
  }
  std::string file(const std::string& name) const { return (dir / name).string(); }
  // Each call writes over the same steps.txt, so a test can hold one script at a time.
  std::string steps(const std::string& text) const {
    std::ofstream(dir / "steps.txt") << text;
    return file("steps.txt");
  }
  // Keeps the command's own output out of the test's. The capture ends before the check, so a
  // failing status doesn't leave stdout captured. The assertion leaves this helper only, and the
  // caller goes on.
  static void run(int (*command)(const gaugehost::Args&), const gaugehost::Args& args) {
    testing::internal::CaptureStdout();
    const int status = command(args);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0);
  }

  // Must stand before `dir`, which is initialised from its path; its destructor removes the folder
  // after the test.
  test::TestFolder folder;
  const fs::path dir;
};

TEST_F(Commands, APanelIsEachGaugesOwnPictureAtItsPlace) {
  // The panel and the single gauges get the same values, so a differing pixel can't come from the
  // input.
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
  // A width of 0 means the gauge's own size; only the ampmeter is scaled, to the 100 by 100 its
  // panel entry asks for.
  for (const Place& p : {Place{"navrecv", "ki204", 10, 10, 0, 0}, Place{"navrecv", "ki229", 270, 10, 0, 0},
                         Place{"ampmeter", "ampmeter", 530, 10, 100, 100}}) {
    SCOPED_TRACE(p.gauge);
    gaugehost::Args own = {test::module_path(p.module), p.gauge};
    own.insert(own.end(), variables.begin(), variables.end());
    own.insert(own.end(), {"-o", file("own.png")});
    run(gaugehost::cmd_render, own);
    host::Image alone = host::read_png_file(file("own.png"));
    if (p.width) alone = host::scaled(alone, p.width, p.height);
    int differing = 0;
    // Pixel (5, 3) of ki229 is compared with the panel's (275, 13). Counting gives one failure per
    // gauge instead of one per pixel.
    for (int y = 0; y < alone.height; ++y)
      for (int x = 0; x < alone.width; ++x) differing += panel.at(p.x + x, p.y + y) != alone.at(x, y);
    EXPECT_EQ(differing, 0);
  }
}

// One picture per frame, a still stretch included, and the last picture is
// the one `render --steps` draws; on a panel and on one gauge.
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
    play.insert(play.end(), {flight, "-o", file("flight.webp")});
    render.insert(render.end(), {"--steps", flight, "-o", file("flight.png")});
    run(gaugehost::cmd_play, play);
    run(gaugehost::cmd_render, render);
    const std::vector<host::Image> pictures = decode_webp(file("flight.webp"));
    // Stops here on a wrong count, since the fixed indices below need 15 pictures.
    ASSERT_EQ(pictures.size(), c.pictures);
    // Exact equality, so the animation must keep colours without loss. EXPECT_TRUE keeps a failure
    // from printing both pixel arrays.
    EXPECT_TRUE(pictures.back().pixels == host::read_png_file(file("flight.png")).pixels);
    // Pictures 0 to 2 are the first frames, 3 to 7 the sweep, 8 and 9 the click, 10 to 13 the
    // still stretch and 14 the last frame.
    EXPECT_TRUE(pictures[11].pixels == pictures[12].pixels) << "a still stretch keeps its pictures";
    EXPECT_FALSE(pictures[3].pixels == pictures[7].pixels) << "the sweep moves the course";
  }
}

}  // namespace
