// Panel files written by hand: what they place, and each mistake as one
// line naming the file, the line and the reason.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "host/base/host_error.h"
#include "host/panel/panel_file.h"
#include "host/draw/png.h"
#include "tests/support/module_records.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;

// Each test writes one panel file into a folder laid out like a real installation, reads it back
// through host::read_panel_file, and checks either the panel it gives or the text of the HostError
// it throws. The module copies lie at the folder's root and the panel file one level down in
// panels, so "../navrecv.gau" is found only if paths are taken from the panel file's own folder.
// GoogleTest builds the fixture anew for every test, so no test sees files another one wrote.
class PanelFile : public ::testing::Test {
 protected:
  PanelFile() : dir(folder.path) {
    // Must come before any write(): an ofstream does not create missing folders, and its failure
    // to open would go unnoticed here.
    fs::create_directories(dir / "panels");
    // With no options given, copy_file throws if the target exists, so the folder must not already
    // hold the modules.
    fs::copy_file(test::module_path("navrecv"), dir / "navrecv.gau");
    fs::copy_file(test::module_path("ampmeter"), dir / "ampmeter.gau");
  }

  // Every call replaces the same panel.toml, so a path from an earlier call then names the newer
  // text. The stream is a temporary, closed at the end of its statement, so the bytes are in the
  // file before the path is returned.
  std::string write(const std::string& text) {
    const fs::path path = dir / "panels" / "panel.toml";
    std::ofstream(path) << text;
    return path.string();
  }

  // Must stay declared before dir: members are initialised in declaration order, and dir is made
  // from folder.path.
  test::TestFolder folder;
  const fs::path dir;
};

TEST_F(PanelFile, PlacesEachGaugeAsWrittenWithModulesBesideTheFile) {
  const std::string path = write(R"(size = [640, 300]
background = "#1C1c1c"

[[gauge]]
module = "../navrecv.gau"
name = "ki204"
at = [10, 10]

[[gauge]]
module = "../ampmeter.gau"
name = "ampmeter"
at = [530, 10]
size = [100, 100]

[[gauge]]
module = "../navrecv.gau"
name = "ki229"
at = [270, 10]
)");
  const auto panel = host::read_panel_file(path);
  EXPECT_EQ(std::pair(panel->width(), panel->height()), std::pair(640, 300));
  struct Expected {
    const char* gauge;
    int x, y, width, height;
  };
  // In file order, not grouped by module. The two gauges written without a size take their face's
  // 252 x 254; the ammeter takes the size written for it.
  const Expected expected[] = {{"ki204", 10, 10, 252, 254}, {"ampmeter", 530, 10, 100, 100}, {"ki229", 270, 10, 252, 254}};
  // An ASSERT, because the loop below indexes three gauges.
  ASSERT_EQ(panel->gauges().size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const host::Panel::Placed& p = panel->gauges()[i];
    EXPECT_EQ(p.gauge, expected[i].gauge);
    EXPECT_EQ(std::tuple(p.x, p.y, p.width, p.height),
              std::tuple(expected[i].x, expected[i].y, expected[i].width, expected[i].height))
        << p.gauge;
  }
  EXPECT_EQ(panel->hosts().size(), 2u) << "navrecv.gau is loaded once";
  // Pixel 0,0 is clear of the gauges, which start at 10, so it shows the bare background; the
  // mixed case of "#1C1c1c" makes no difference to the colour.
  EXPECT_EQ(panel->render().at(0, 0), 0x1C1C1Cu);
}

// A background picture beside the file gives the panel its size when the
// file gives none, and is drawn behind the gauges.
TEST_F(PanelFile, ABackgroundPictureGivesThePanelItsSize) {
  host::Image picture(300, 280, 0x204060);
  std::string error;
  // Written into panels, where the bare name "wood.png" in the panel file is looked for.
  ASSERT_TRUE(host::raster::write_png(picture, (dir / "panels" / "wood.png").string(), error)) << error;
  const auto panel = host::read_panel_file(write(R"(background = "wood.png"
[[gauge]]
module = "../navrecv.gau"
name = "ki203"
at = [20, 20]
)"));
  EXPECT_EQ(std::pair(panel->width(), panel->height()), std::pair(300, 280));
  const host::Image drawn = panel->render();
  // The gauge at 20,20 covers 20 to 271 across and 20 to 273 down, so this pixel and the far
  // corner both show the picture.
  EXPECT_EQ(drawn.at(5, 5), 0x204060u);
  EXPECT_EQ(drawn.at(299, 279), 0x204060u);
}

// Gauges may touch one another and the panel's edges: the places taken
// are half-open, a gauge of width W at X takes X to X + W - 1.
TEST_F(PanelFile, GaugesMayTouchEachOtherAndThePanelsEdges) {
  const auto placed = [](const char* name, int x, int y) {
    return "[[gauge]]\nmodule = \"../navrecv.gau\"\nname = \"" + std::string(name) + "\"\nat = [" +
           std::to_string(x) + ", " + std::to_string(y) + "]\n";
  };
  // The KI 204 and KI 203 faces are 252 x 254.
  const struct {
    const char* about;
    // In the first row ki204 takes columns 0 to 251 and ki203 252 to 503, the last column of a
    // panel 504 wide. One pixel less in either place or panel would be an overlap or a misfit.
    std::string text;
  } rows[] = {
      {"side by side, filling the panel", "size = [504, 254]\n" + placed("ki204", 0, 0) + placed("ki203", 252, 0)},
      {"one above the other, filling it", "size = [252, 508]\n" + placed("ki204", 0, 0) + placed("ki203", 0, 254)},
      {"corner to corner", "size = [504, 508]\n" + placed("ki204", 0, 0) + placed("ki203", 252, 254)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.about);
    EXPECT_NO_THROW(EXPECT_EQ(host::read_panel_file(write(row.text))->gauges().size(), 2u));
  }
}

TEST_F(PanelFile, EachMistakeIsOneLineWithItsLineNumber) {
  const std::string gauge = "[[gauge]]\nmodule = \"../navrecv.gau\"\nname = \"ki204\"\nat = [0, 0]\n";
  struct Case {
    std::string text;
    // Counted from 1, blank lines included.
    int line;
    const char* says;
  };
  const std::string feed = "size = [300, 300]\n" + gauge + "[feed]\n";
  const std::string field45 = "[[feed.field]]\nvariable = 45\n";
  const Case cases[] = {
      {"size = [300, 300\n" + gauge, 2, "expected comma or closing ']'"},  // not TOML
      {gauge, 1, "no size = [WIDTH, HEIGHT]"},
      {"size = \"big\"\n" + gauge, 1, "size must be [WIDTH, HEIGHT]"},
      {"size = [300, 0]\n" + gauge, 1, "whole numbers from 1 to 4096"},
      {"size = [300, 300]\nsise = 4\n" + gauge, 2, "unknown key 'sise'"},
      {"size = [300, 300]\nbackground = \"#12345\"\n" + gauge, 2, "not a colour #RRGGBB"},
      {"size = [300, 300]\nbackground = \"none.png\"\n" + gauge, 2, "cannot open"},
      {"size = [300, 300]\nbackground = \"/dev/zero\"\n" + gauge, 2, "cannot read /dev/zero: not a regular file"},
      {"size = [300, 300]\n", 1, "the panel has no [[gauge]]"},
      {"size = [300, 300]\ngauge = 3\n", 2, "gauge must be tables"},
      {"size = [300, 300]\n\n[[gauge]]\nmodule = \"../navrecv.gau\"\nat = [0, 0]\n", 3, "a [[gauge]] has no name"},
      {"size = [300, 300]\n" + gauge + "colour = 1\n", 6, "unknown key 'colour'"},
      {"size = [300, 300]\n[[gauge]]\nmodule = 5\nname = \"ki204\"\nat = [0, 0]\n", 3, "module must be text"},
      {"size = [300, 300]\n[[gauge]]\nmodule = \"../gone.gau\"\nname = \"ki204\"\nat = [0, 0]\n", 3, "gone.gau"},
      {"size = [300, 300]\n[[gauge]]\nmodule = \"../navrecv.gau\"\nname = \"ki999\"\nat = [0, 0]\n", 4,
       "no gauge \"ki999\""},
      {"size = [300, 300]\n[[gauge]]\nmodule = \"../navrecv.gau\"\nname = \"ki204\"\nat = [0, 0]\nsize = [0, 5]\n", 6,
       "whole numbers from 1 to 4096"},
      {"size = [300, 300]\n[[gauge]]\nmodule = \"../navrecv.gau\"\nname = \"ki204\"\nat = [60, 0]\n", 5,
       "does not fit on the 300 x 300 panel"},
      {"size = [300, 300]\n[[gauge]]\nmodule = \"../navrecv.gau\"\nname = \"ki204\"\nat = [-1, 0]\n", 5,
       "does not fit"},
      {"size = [600, 300]\n" + gauge + "[[gauge]]\nmodule = \"../navrecv.gau\"\nname = \"ki203\"\nat = [251, 0]\n", 9,
       "overlaps the gauge placed at line 2"},
      {"size = [600, 600]\n" + gauge + "[[gauge]]\nmodule = \"../navrecv.gau\"\nname = \"ki203\"\nat = [251, 253]\n", 9,
       "overlaps the gauge placed at line 2"},
      {"size = [251, 254]\n" + gauge, 5, "does not fit on the 251 x 254 panel"},
      {"size = [252, 253]\n" + gauge, 5, "does not fit on the 252 x 253 panel"},
      {"\xEF\xBB\xBFsize = [300, 300]\nsize = [1, 1]\n" + gauge, 2, "cannot redefine"},  // a byte order mark skipped
      {"size = [600, 300]\n" + gauge + "[[gauge]]\nmodule = \"../ampmeter.gau\"\nname = \"ki204\"\nat = [300, 0]\n",
       8, "no gauge \"ki204\""},
      // The [feed] table, at line 6; its first field at line 8 unless it
      // says otherwise.
      {feed + "protocol = \"xp\"\n" + field45, 7, "no feed protocol \"xp\" (there is \"flightgear\")"},
      {feed + "listen = \"127.0.0.1:70000\"\n" + field45, 7, "the port from 0 (any free port) to 65535"},
      {feed + "listen = \"example.org:5500\"\n" + field45, 7, "'example.org' is not an IPv4 address"},
      {feed + "from = []\n" + field45, 7, "from must be a list of addresses"},
      {feed, 6, "[feed] needs its fields"},
      {feed + "[[feed.field]]\nvariable = 0\n", 8, "a variable's number"},
      {feed + "[[feed.field]]\nvaraible = 45\n", 8, "unknown key 'varaible'"},
      {feed + "[[feed.field]]\nscale = 2.0\n", 7, "needs the variable it sets"},
      {feed + "[[feed.field]]\nvariable = 45\nscale = 2\nthreshold = 1\n", 7, "one rule"},
      {feed + "[[feed.field]]\nvariable = 45\nscale = inf\n", 9, "scale must be a finite number"},
      {feed + "[[feed.field]]\nvariable = 45\ntable = [[0, 0], [0, 1]]\n", 9, "IN rising"},
      {feed + "[[feed.field]]\nvariable = 45\ntable = [[0, 0]]\n", 9, "at least two"},
      {feed + "send = [45]\n" + field45, 6, "both send_to and send"},
      {feed + "send_to = \"127.0.0.1:5501\"\nsend = [43]\n" + field45 + "[[feed.field]]\nvariable = 43\n"
               "[[feed.field]]\nvariable = 43\nscale = 2\n", 8, "variable 43 cannot be sent back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = write(c.text);
    try {
      host::read_panel_file(path);
      ADD_FAILURE() << "no error";
    } catch (const host::HostError& e) {
      const std::string message = e.what();
      EXPECT_TRUE(message.starts_with(path + ":" + std::to_string(c.line) + ": ")) << message;
      EXPECT_NE(message.find(c.says), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
  }
}

// Whatever bytes a file holds, reading it ends in a panel or in one line
// naming the file, never in a crash or a hang.
TEST_F(PanelFile, AnyBytesAreAPanelOrOneLineNamingTheFile) {
  // Tables without any keys, so this tries the count of them rather than their contents.
  std::string many_gauges = "size = [300, 300]\n";
  for (int i = 0; i < 5000; ++i) many_gauges += "[[gauge]]\n";
  // The first text needs its length of 8, as it holds a zero byte that would otherwise end it
  // after two bytes. Others go beyond a 64-bit integer, beyond a double, and outside valid UTF-8,
  // and one is a 2 MiB comment. The last is well formed, a 1 x 1 gauge on the panel's final pixel.
  // Either outcome passes.
  const std::string texts[] = {
      std::string("\xff\xfe\x00\x01size", 8),
      "size = [" + std::string(100000, '[') + "\n",
      "size = [99999999999999999999, 1]\n",
      "size = [1e400, 1]\n",
      "size = [300, 300]\nbackground = \"\xc3\x28\"\n",
      many_gauges,
      std::string(2 << 20, '#'),
      "size = [4096, 4096]\n[[gauge]]\nmodule = \"../navrecv.gau\"\nname = \"ki204\"\nat = [4095, 4095]\nsize = [1, 1]\n",
  };
  for (const std::string& text : texts) {
    // Cut short because some texts run to megabytes; substr takes shorter ones whole.
    SCOPED_TRACE(text.substr(0, 40));
    const std::string path = write(text);
    try {
      (void)host::read_panel_file(path);
    } catch (const host::HostError& e) {
      // Looser than the check on single mistakes: the path may stand anywhere in the line, and no
      // line number is asked for.
      EXPECT_NE(std::string(e.what()).find(path + ":"), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
    }
  }
}

// A panel file is a regular file: a folder named like one, a pipe or a
// device is one line naming it, read no further.
TEST_F(PanelFile, OnlyARegularFileIsRead) {
  fs::create_directory(dir / "folder.toml");
  // Nothing opens the pipe for writing, so a plain blocking open for reading would hang the test.
  // Mode 0600 lets the owner read it, so the refusal is not about permissions.
  ASSERT_EQ(::mkfifo((dir / "pipe.toml").c_str(), 0600), 0);
  const struct {
    std::string path;
    const char* says;
  } rows[] = {
      {(dir / "folder.toml").string(), "a directory, not a regular file"},
      {(dir / "pipe.toml").string(), "not a regular file"},
      {"/dev/zero", "not a regular file"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    try {
      host::read_panel_file(row.path);
      ADD_FAILURE() << "no error";
    } catch (const host::HostError& e) {
      // The whole message is compared, and it carries no line number, since the refusal concerns
      // the file itself and not its text.
      EXPECT_EQ(std::string(e.what()), "cannot read " + row.path + ": " + row.says);
    }
  }
}

TEST_F(PanelFile, AMissingFileIsNamed) {
  try {
    host::read_panel_file((dir / "nowhere.toml").string());
    ADD_FAILURE() << "no error";
  } catch (const host::HostError& e) {
    // The reason is the system's own text for ENOENT, and the verb is "cannot open", where a file
    // of the wrong kind gives "cannot read".
    EXPECT_EQ(std::string(e.what()), "cannot open " + (dir / "nowhere.toml").string() + ": No such file or directory");
  }
}

}  // namespace
