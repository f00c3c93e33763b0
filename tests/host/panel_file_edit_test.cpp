// A panel file's text edited for the bench's Edit mode: each edit changes
// only its lines, the rest (comments, blank lines, order, spelling) as it
// was, and the text reads back as the panel asked for; an edit that would
// make a panel the reader refuses is refused with its reason.
#include "host/panel/panel_file_edit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "host/base/host_error.h"
#include "host/draw/png.h"
#include "host/panel/modules_side_by_side.h"
#include "host/panel/panel_file.h"
#include "tests/support/module_records.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;
using host::AddGauge;
using host::PanelEdit;
using host::PlaceGauge;
using host::RemoveGauge;
using host::SizePanel;

// Faces: the KI 204 and KI 229 252 x 254, the ammeter 204 x 162.
const std::string small = R"(# A small panel
size = [640, 300]   # the picture
background = "#1c1c1c"

# the left gauge
[[gauge]]
module = "../navrecv.gau"
name = "ki204"     # course
at = [10, 10]

[[gauge]]          # the ammeter
module = "../ampmeter.gau"
name = "ampmeter"
  at = [530,10]
  size = [100, 100]  # scaled

[[gauge]]
module = "../navrecv.gau"
name = "ki229"
at = [270, 10]
)";

// The text with each piece replaced once (each must be there once).
std::string replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& pieces) {
  // Pieces are applied in order to the text as already changed, so a later piece is looked for in
  // the result of the earlier ones. A line that occurs in several gauge tables, such as the
  // navrecv module line, has to be given with enough of its neighbours to be found once.
  for (const auto& [was, is] : pieces) {
    const size_t at = text.find(was);
    EXPECT_NE(at, std::string::npos) << was;
    // When the piece was not found, at + 1 wraps from npos to 0 and this search finds nothing
    // again, so a missing piece is reported once, by the check above, and not as a duplicate.
    EXPECT_EQ(text.find(was, at + 1), std::string::npos) << was << " is there twice";
    // The checks above record a failure and carry on, because a function that returns a value
    // cannot use ASSERT. Without this guard, replace would throw out_of_range at npos.
    if (at != std::string::npos) text.replace(at, was.size(), is);
  }
  return text;
}

// What a row expects of one placed gauge: its corner and the size it is drawn at, not its module.
// The defaulted comparison needs every field equal.
struct Gauge {
  std::string name;
  int x, y, width, height;
  bool operator==(const Gauge&) const = default;
};
// GoogleTest finds this operator by argument lookup, so it must stay in the same namespace as
// Gauge; a failed comparison then prints "ki204 at 10,10 252 x 254" rather than raw bytes.
std::ostream& operator<<(std::ostream& out, const Gauge& g) {
  return out << g.name << " at " << g.x << "," << g.y << " " << g.width << " x " << g.height;
}
// Keeps the panel's order, so comparing two of these lists also checks the order of the gauges. A
// gauge without a size line shows up with its face's size, 252 x 254 for ki204.
std::vector<Gauge> gauges_of(const host::Panel& panel) {
  std::vector<Gauge> out;
  for (const host::Panel::Placed& p : panel.gauges()) out.push_back({p.gauge, p.x, p.y, p.width, p.height});
  return out;
}

// Each test gets a fixture of its own, with the modules one level above the panels folder, so that
// "../navrecv.gau" in a panel file there leads to the copy made here. The constructor makes the
// folder but writes no panel file: the edits take the text as an argument, and read_back is what
// puts it on disk.
class PanelFileEdit : public ::testing::Test {
 protected:
  PanelFileEdit() : dir(folder.path), path((dir / "panels" / "panel.toml").string()) {
    fs::create_directories(dir / "panels");
    fs::copy_file(test::module_path("navrecv"), dir / "navrecv.gau");
    fs::copy_file(test::module_path("ampmeter"), dir / "ampmeter.gau");
  }
  // The panel the text reads back as, from the file at `path`.
  std::unique_ptr<host::Panel> read_back(const std::string& text) const {
    // The unnamed stream closes at the end of this statement, so the text is all on disk before
    // the reader opens it. Opening it truncates what an earlier row left, and binary mode keeps
    // line ends as given.
    std::ofstream(path, std::ios::binary) << text;
    return host::read_panel_file(path);
  }

  // Members are initialised in the order declared here: dir is made from folder.path and path from
  // dir, so these three must keep this order.
  test::TestFolder folder;
  const fs::path dir;
  const std::string path;
};

TEST_F(PanelFileEdit, EachEditChangesOnlyItsLinesAndReadsBackAsAsked) {
  // Every row starts again from the text of small, so no row depends on another.
  const struct Row {
    const char* about;
    // Applied in order, each index counting the gauges as the edits before it left them. After
    // RemoveGauge{0} and an AddGauge, the ammeter is 0, ki229 is 1 and the new ki203 is 2. A
    // PlaceGauge without a size asks for the face's own size, which drops the size line; a final
    // true leaves the size as written and ignores the one given, such as the 1 x 1 in one row.
    std::vector<PanelEdit> edits;
    // Empty when the edit must give back the text byte for byte.
    std::vector<std::pair<std::string, std::string>> changed;  // in the text: was, is
    // The panel's size after the edits. It has to grow where a gauge would no longer fit: the
    // ammeter at its face's size reaches 530 + 204 = 734, past 640, hence the 760 in that row.
    std::pair<int, int> size;
    std::vector<Gauge> gauges;
  } rows[] = {
      {"a gauge moved: its at line", {PlaceGauge{0, 12, 40, {}}}, {{"at = [10, 10]", "at = [12, 40]"}}, {640, 300},
       {{"ki204", 12, 40, 252, 254}, {"ampmeter", 530, 10, 100, 100}, {"ki229", 270, 10, 252, 254}}},
      {"a gauge resized: its size, its comment and its indent kept",
       {PlaceGauge{1, 530, 10, std::pair(90, 80)}},
       {{"  size = [100, 100]  # scaled", "  size = [90, 80]  # scaled"}},
       {640, 300},
       {{"ki204", 10, 10, 252, 254}, {"ampmeter", 530, 10, 90, 80}, {"ki229", 270, 10, 252, 254}}},
      {"moved and resized: at as written elsewhere is rewritten, size too",
       {PlaceGauge{1, 532, 12, std::pair(96, 96)}},
       {{"  at = [530,10]", "  at = [532, 12]"}, {"size = [100, 100]", "size = [96, 96]"}},
       {640, 300},
       {{"ki204", 10, 10, 252, 254}, {"ampmeter", 532, 12, 96, 96}, {"ki229", 270, 10, 252, 254}}},
      {"a size given to a gauge that had none: a line after at",
       {PlaceGauge{2, 270, 10, std::pair(200, 200)}},
       {{"at = [270, 10]\n", "at = [270, 10]\nsize = [200, 200]\n"}},
       {640, 300},
       {{"ki204", 10, 10, 252, 254}, {"ampmeter", 530, 10, 100, 100}, {"ki229", 270, 10, 200, 200}}},
      {"at its face's size again on a larger panel: the size line goes",
       {SizePanel{760, 300}, PlaceGauge{1, 530, 10, {}}},
       {{"size = [640, 300]   # the picture", "size = [760, 300]   # the picture"},
        {"  size = [100, 100]  # scaled\n", ""}},
       {760, 300},
       {{"ki204", 10, 10, 252, 254}, {"ampmeter", 530, 10, 204, 162}, {"ki229", 270, 10, 252, 254}}},
      {"the last gauge removed, with the blank line before it",
       {RemoveGauge{2}},
       {{"\n\n[[gauge]]\nmodule = \"../navrecv.gau\"\nname = \"ki229\"\nat = [270, 10]\n", "\n"}},
       {640, 300},
       {{"ki204", 10, 10, 252, 254}, {"ampmeter", 530, 10, 100, 100}}},
      {"a gauge in the middle removed, with the blank line after it; comments above it kept",
       {RemoveGauge{1}},
       {{"[[gauge]]          # the ammeter\nmodule = \"../ampmeter.gau\"\nname = \"ampmeter\"\n  at = [530,10]\n"
         "  size = [100, 100]  # scaled\n\n",
         ""}},
       {640, 300},
       {{"ki204", 10, 10, 252, 254}, {"ki229", 270, 10, 252, 254}}},
      {"gauges added after the last, on a taller panel",
       {SizePanel{640, 560}, AddGauge{"../navrecv.gau", "ki203", 10, 280, {}},
        AddGauge{"../navrecv.gau", "ki227", 270, 280, std::pair(126, 127)}},
       {{"size = [640, 300]", "size = [640, 560]"},
        {"at = [270, 10]\n", "at = [270, 10]\n\n[[gauge]]\nmodule = \"../navrecv.gau\"\nname = \"ki203\"\nat = [10, 280]\n"
                             "\n[[gauge]]\nmodule = \"../navrecv.gau\"\nname = \"ki227\"\nat = [270, 280]\nsize = [126, 127]\n"}},
       {640, 560},
       {{"ki204", 10, 10, 252, 254}, {"ampmeter", 530, 10, 100, 100}, {"ki229", 270, 10, 252, 254},
        {"ki203", 10, 280, 252, 254}, {"ki227", 270, 280, 126, 127}}},
      {"one removed (a comment above it: the blank line after it stays) and one added in its place; indices as "
       "the edits before left them",
       {RemoveGauge{0}, AddGauge{"../navrecv.gau", "ki203", 10, 10, {}}, PlaceGauge{2, 10, 10, {}}},
       {{"[[gauge]]\nmodule = \"../navrecv.gau\"\nname = \"ki204\"     # course\nat = [10, 10]\n", ""},
        {"at = [270, 10]\n", "at = [270, 10]\n\n[[gauge]]\nmodule = \"../navrecv.gau\"\nname = \"ki203\"\nat = [10, 10]\n"}},
       {640, 300},
       {{"ampmeter", 530, 10, 100, 100}, {"ki229", 270, 10, 252, 254}, {"ki203", 10, 10, 252, 254}}},
      {"moved, its size kept as written: a size line stays, and none is added",
       {PlaceGauge{1, 532, 10, std::pair(1, 1), true}, PlaceGauge{2, 270, 20, {}, true}},
       {{"  at = [530,10]", "  at = [532, 10]"}, {"at = [270, 10]", "at = [270, 20]"}},
       {640, 300},
       {{"ki204", 10, 10, 252, 254}, {"ampmeter", 532, 10, 100, 100}, {"ki229", 270, 20, 252, 254}}},
      {"a value already as asked: nothing changes", {PlaceGauge{0, 10, 10, {}}, SizePanel{640, 300}}, {}, {640, 300},
       {{"ki204", 10, 10, 252, 254}, {"ampmeter", 530, 10, 100, 100}, {"ki229", 270, 10, 252, 254}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.about);
    const std::string edited = host::edit_panel_file(small, path, row.edits);
    // Comparing the whole text catches a lost comment, blank line or indent, which the panel read
    // back below could not show.
    EXPECT_EQ(edited, replaced(small, row.changed));
    const auto panel = read_back(edited);
    EXPECT_EQ(std::pair(panel->width(), panel->height()), row.size);
    EXPECT_EQ(gauges_of(*panel), row.gauges);
  }
}

// A size for a panel file that had none (its background picture gave it)
// is a line before its first key; a file with Windows line ends gets them
// in its new lines too.
TEST_F(PanelFileEdit, NewLinesFitTheFile) {
  // Without a size line the panel takes the picture's 300 x 280, which holds a 252 x 254 gauge at
  // 20, 20, since it ends at 272, 274. The picture lies beside the panel file because the text
  // names it without a folder.
  host::Image picture(300, 280, 0x204060);
  std::string error;
  ASSERT_TRUE(host::raster::write_png(picture, (dir / "panels" / "wood.png").string(), error)) << error;
  const std::string pictured = "# wood\nbackground = \"wood.png\"\n[[gauge]]\nmodule = \"../navrecv.gau\"\n"
                               "name = \"ki203\"\nat = [20, 20]";  // no line end at the end
  // The size goes below the opening comment, before the first key. The gauge's new size line
  // follows a last line with no line end, so one must be put between them, and the result again
  // ends without one.
  const std::string sized =
      host::edit_panel_file(pictured, path, {SizePanel{300, 290}, PlaceGauge{0, 20, 20, std::pair(100, 100)}});
  EXPECT_EQ(sized, "# wood\nsize = [300, 290]\nbackground = \"wood.png\"\n[[gauge]]\nmodule = \"../navrecv.gau\"\n"
                   "name = \"ki203\"\nat = [20, 20]\nsize = [100, 100]");
  EXPECT_EQ(gauges_of(*read_back(sized)), (std::vector<Gauge>{{"ki203", 20, 20, 100, 100}}));

  const std::string windows = "size = [640, 300]\r\n\r\n[[gauge]]\r\nmodule = \"../navrecv.gau\"\r\nname = \"ki204\"\r\n"
                              "at = [10, 10]\r\n";
  // The position asked for is the one already there, so the old text comes back whole with the new
  // lines behind it. At 100 wide the first gauge ends at 110, leaving room for the second at 120.
  EXPECT_EQ(host::edit_panel_file(windows, path,
                                  {PlaceGauge{0, 10, 10, std::pair(100, 100)},
                                   AddGauge{"../navrecv.gau", "ki203", 120, 10, {}}}),
            windows + "size = [100, 100]\r\n\r\n[[gauge]]\r\nmodule = \"../navrecv.gau\"\r\nname = \"ki203\"\r\n"
                      "at = [120, 10]\r\n");
  // A module's name with quotes and a backslash reads back as given.
  const std::string odd = "../odd \"name\"\\.gau";
  // The file name holds real quotes and a backslash; in the TOML text they have to be escaped for
  // the reader to arrive at this same name.
  fs::copy_file(dir / "navrecv.gau", dir / "odd \"name\"\\.gau");
  // The panel is made taller because the added gauge ends at 280 + 254 = 534, below the 300 of
  // small.
  const std::string added =
      host::edit_panel_file(small, path, {SizePanel{640, 560}, AddGauge{odd, "ki203", 10, 280, {}}});
  // An added gauge comes last, hence back(). The reader gives the module as a path from the
  // panel's folder with the ".." worked out, so the expected path is normalised too.
  EXPECT_EQ(read_back(added)->gauges().back().module, (dir / "panels" / odd).lexically_normal().string());
}

// Each edit the reader would refuse is refused with the reader's reason,
// in one line naming the file; the text given is not changed.
TEST_F(PanelFileEdit, AnEditThatMakesABadPanelIsRefusedWithItsReason) {
  const struct Row {
    const char* about;
    // The first row puts ki204 across 200 to 452, over ki229 at 270. The second gives no size, so
    // the ammeter returns to 204 wide and would end at 764. Removing every gauge goes from the
    // highest index down, so each index still exists when its turn comes.
    std::vector<PanelEdit> edits;
    // A part of the message, not all of it.
    const char* says;
  } rows[] = {
      {"onto another gauge", {PlaceGauge{0, 200, 10, {}}}, "the edited panel would not read: gauge \"ki229\" overlaps"},
      {"off the panel's edge", {PlaceGauge{1, 560, 10, {}}}, "gauge \"ampmeter\" drawn 204 x 162 at 560, 10 does not fit on the 640 x 300 panel"},
      {"off the top", {PlaceGauge{0, 10, -1, {}}}, "does not fit on the 640 x 300 panel"},
      {"the panel too small for its gauges", {SizePanel{600, 300}}, "gauge \"ampmeter\" drawn 100 x 100 at 530, 10 does not fit on the 600 x 300 panel"},
      {"a panel larger than any", {SizePanel{5000, 300}}, "size must be [WIDTH, HEIGHT], whole numbers from 1 to 4096"},
      {"a size of nothing", {PlaceGauge{0, 10, 10, std::pair(0, 10)}}, "size must be [WIDTH, HEIGHT]"},
      {"every gauge removed", {RemoveGauge{2}, RemoveGauge{1}, RemoveGauge{0}}, "the panel has no [[gauge]]"},
      {"a gauge that is not there", {PlaceGauge{3, 0, 0, {}}}, "no gauge 3 (the file has 3 [[gauge]] tables, from 0)"},
      {"removed twice", {RemoveGauge{2}, RemoveGauge{2}}, "no gauge 2 (the file has 2 [[gauge]] tables, from 0)"},
      {"a gauge its module lacks", {SizePanel{640, 560}, AddGauge{"../navrecv.gau", "ki999", 10, 280, {}}}, "no gauge \"ki999\""},
      {"a module that is not there", {SizePanel{640, 560}, AddGauge{"../none.gau", "ki203", 10, 280, {}}}, "none.gau"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.about);
    // Stays empty if nothing is thrown, and then the checks below fail, so an edit wrongly
    // accepted is noticed.
    std::string error;
    try {
      (void)host::edit_panel_file(small, path, row.edits);
    } catch (const host::HostError& e) {
      error = e.what();
    }
    EXPECT_TRUE(error.starts_with(path + ": ")) << error;
    EXPECT_NE(error.find(row.says), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// A gauge written some other way than as a [[gauge]] table, or a text that
// is not TOML, is not edited.
TEST_F(PanelFileEdit, OnlyGaugeTablesAreEdited) {
  const std::string inline_gauges =
      "size = [640, 300]\ngauge = [{ module = \"../navrecv.gau\", name = \"ki204\", at = [10, 10] }]\n";
  // Shows that the reader accepts this spelling, so the refusal below comes from the editor and
  // not from a bad panel.
  ASSERT_NO_THROW(read_back(inline_gauges));
  // The new place would fit, ending at 272, 274 on 640 x 300, so only the way the gauge is written
  // can be the reason.
  EXPECT_THROW((void)host::edit_panel_text(inline_gauges, path, {PlaceGauge{0, 20, 20, {}}}), host::HostError);
  EXPECT_THROW((void)host::edit_panel_text("size = [640\n", path, {SizePanel{1, 1}}), host::HostError);
}

// The shipped panel with the KI 227 moved 40 px right and made 10 % larger:
// only its at and size lines change. On the shipped panel that puts it
// over the ammeter and past the bottom, which is refused; with the
// ammeter moved aside and the panel taller, it reads back so.
TEST_F(PanelFileEdit, TheShippedPanelsKi227MovedChangesOnlyItsLines) {
  std::ifstream in(fs::path(GAUGES_SOURCE_DIR) / "panels" / "flight.toml", std::ios::binary);
  // Stream buffer iterators copy every byte, white space included. The extra parentheses keep the
  // line from being read as a function declaration.
  const std::string flight((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The shipped panel names its modules under "../dist", so the fixture's copies one level higher
  // do not serve it.
  fs::create_directories(dir / "dist");
  fs::copy_file(test::module_path("navrecv"), dir / "dist" / "navrecv.gau");
  fs::copy_file(test::module_path("ampmeter"), dir / "dist" / "ampmeter.gau");
  const std::string flight_path = (dir / "panels" / "flight.toml").string();

  // Gauges count from 0, so this is the fourth. 168 x 1.1 = 184.8 and 169 x 1.1 = 185.9, rounded
  // to 185 and 186.
  const PanelEdit ki227 = PlaceGauge{3, 50, 193, std::pair(185, 186)};  // 168 x 169 made 10 % larger
  // edit_panel_text returns the new text even though the panel it describes would be refused;
  // edit_panel_file, given the same edit below, throws.
  const std::string moved = host::edit_panel_text(flight, flight_path, {ki227});
  // The size line is matched together with the start of the ammeter's table after it, which ties
  // the change to the gauge just before the ammeter and meets the rule of replaced that a piece
  // occurs once.
  EXPECT_EQ(moved, replaced(flight, {{"at = [10, 193]", "at = [50, 193]"}, {"size = [168, 169]\n\n[[gauge]]\n"
                                                                           "module = \"../dist/ampmeter.gau\"",
                                                                           "size = [185, 186]\n\n[[gauge]]\n"
                                                                           "module = \"../dist/ampmeter.gau\""}}));
  // Pairs the lines by position, so a line added or dropped would shift all that follow and show
  // up as many differences instead of two.
  std::istringstream was(flight), is(moved);
  std::vector<std::pair<std::string, std::string>> differing;
  for (std::string a, b; std::getline(was, a) && std::getline(is, b);)
    if (a != b) differing.push_back({a, b});
  EXPECT_EQ(differing, (std::vector<std::pair<std::string, std::string>>{{"at = [10, 193]", "at = [50, 193]"},
                                                                       {"size = [168, 169]", "size = [185, 186]"}}));

  // The KI 227 would end at 50 + 185 = 235, over the ammeter that starts at 196, and at 193 + 186
  // = 379, below the panel's 372.
  EXPECT_THROW((void)host::edit_panel_file(flight, flight_path, {ki227}), host::HostError);
  // Now the ammeter spans 400 to 536 of 560, clear of 235, and 379 fits in 390. Its 136 x 108 is
  // passed again because leaving the size out would drop its size line.
  const std::string made =
      host::edit_panel_file(flight, flight_path, {SizePanel{560, 390}, PlaceGauge{4, 400, 223, std::pair(136, 108)}, ki227});
  // Compared with moved, not flight: the KI 227's lines must come out the same when its edit
  // follows two others.
  EXPECT_EQ(made, replaced(moved, {{"size = [560, 372]", "size = [560, 390]"}, {"at = [196, 223]", "at = [400, 223]"}}));
  std::ofstream(flight_path, std::ios::binary) << made;
  const auto panel = host::read_panel_file(flight_path);
  EXPECT_EQ(gauges_of(*panel)[3], (Gauge{"ki227", 50, 193, 185, 186}));
  EXPECT_EQ(gauges_of(*panel)[4], (Gauge{"ampmeter", 400, 223, 136, 108}));
}

// Modules served alone make a panel; its file reads back as that panel.
TEST_F(PanelFileEdit, ThePanelOfModulesAloneAsAFile) {
  const std::vector<std::string> modules = {(dir / "navrecv.gau").string(), (dir / "ampmeter.gau").string()};
  const auto served = host::modules_side_by_side(modules);
  // The path decides how the modules are spelled: given as full paths, they are written relative
  // to the panel file's folder.
  const std::string text = host::modules_side_by_side_file(modules, path);
  EXPECT_NE(text.find("module = \"../navrecv.gau\""), std::string::npos) << text;
  const auto panel = read_back(text);
  EXPECT_EQ(std::pair(panel->width(), panel->height()), std::pair(served->width(), served->height()));
  EXPECT_EQ(panel->background(), served->background());
  EXPECT_EQ(gauges_of(*panel), gauges_of(*served));
  // The loop below indexes five gauges in both panels, so a wrong count must stop the test here.
  // The lists compared above are equal only if they are equally long.
  ASSERT_EQ(panel->gauges().size(), 5u);
  // Gauge leaves the module out, so it is compared here. Only the served side is normalised; the
  // reader's paths must already be in that form.
  for (size_t i = 0; i < 5; ++i)
    EXPECT_EQ(fs::path(panel->gauges()[i].module), fs::path(served->gauges()[i].module).lexically_normal());
}

}  // namespace
