// The ammeter module as a panel sees it: exports, records byte for byte,
// lifecycle forwarding, the needle callback, bitmaps, and the drawn gauge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "host/base/hex.h"
#include "host/draw/raster.h"
#include "tests/support/module_records.h"

namespace {

using host::ServiceCall;
namespace rec = host::records;
namespace service = host::service;

// Loads the "ampmeter" module into a test host and checks it from outside, through its exported
// tables, the calls it makes to the host, and the pictures it draws. The fixture turns the gauge
// name into addresses: the header leads to the element list, whose first entry is the root, and
// the chain gives the elements by index. The static tests read records at those addresses. The
// lifecycle tests call the header's routines by number and compare the recorded service calls. The
// drawing tests set variable 352, run a frame and probe pixels, relying on the geometry and the
// needle colour that the record and bitmap tests establish.
class Ammeter : public test::LoadedModule {
 protected:
  Ammeter() : LoadedModule("ampmeter") {}
  uint32_t header() const { return host.gauge_header("ampmeter"); }
  // Two reads are needed because the header field holds the address of a list of element pointers,
  // not of an element. The list's first entry is the root.
  uint32_t root() const { return host.read_u32(host.read_u32(header() + rec::gauge_header::element_list)); }
  uint32_t element(int index) const { return host.chain("ampmeter").at(index); }
  // The header holds no mouse list, so its address is known only once the gauge has started and
  // registered it. Returns 0 when nothing was registered, which the caller must check before
  // reading records.
  uint32_t mouse_list() {
    host.start("ampmeter");
    const auto lists = host.registered_mouse_lists();
    return lists.empty() ? 0 : lists.front();
  }
};

TEST_F(Ammeter, ExportsOnlyLinkageAndImportTable) {
  auto names = host.export_names();
  // Sorted so that the comparison does not depend on the order in which the exports are listed.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ImportTable", "Linkage"}));
}

TEST_F(Ammeter, ImportTableAndLinkage) { test::expect_import_table_and_linkage(host, {"ampmeter"}); }

TEST_F(Ammeter, GaugeHeader) {
  namespace gh = rec::gauge_header;
  const uint32_t h = header();
  EXPECT_EQ(host.read_u32(h + gh::version), 610u);
  EXPECT_EQ(host.read_string(host.read_u32(h + gh::name)), "ampmeter");
  EXPECT_EQ(host.read_u32(host.read_u32(h + gh::element_list)), element(0));
  std::vector<uint32_t> routines;
  for (int i = 0; i < 7; ++i) routines.push_back(host.read_u32(h + rec::routine_offset(rec::Routine(i))));
  std::sort(routines.begin(), routines.end());
  EXPECT_EQ(std::unique(routines.begin(), routines.end()), routines.end()) << "seven distinct routines";
  // After the unsigned sort the smallest address is in front, so this one check rules out a null
  // among all seven.
  EXPECT_NE(routines.front(), 0u);
  EXPECT_EQ(host.read_u32(h + gh::reserved), 0u);
  EXPECT_EQ(host.read_u32(h + gh::default_size), 40u);
  EXPECT_TRUE(test::zero_bytes(host, h, gh::host_bytes, gh::size_610))
      << "no mouse list and no gauge callback in the header";
}

TEST_F(Ammeter, ElementChain) {
  const struct {
    uint32_t type;
    int32_t bitmap, x, y, pivot_x, pivot_y;
    bool failures;
    uint32_t flags;
  } rows[] = {
      // type bitmap   x    y   pivot  failures flags
      {rec::element_type::static_image, 4096, 0, 0, 0, 0, false, 0x4001},
      {rec::element_type::needle, 8192, 103, 155, 3, 5, true, 0x4003},
      {rec::element_type::static_image, 12288, 0, 111, 0, 0, false, 0x4001},
  };
  namespace el = rec::element;
  const auto chain = host.chain("ampmeter");
  // Must stop the test on failure: the loop indexes rows by chain position, and the checks after
  // it use chain[1] and chain[2] directly.
  ASSERT_EQ(chain.size(), 3u);
  for (size_t i = 0; i < chain.size(); ++i) {
    const uint32_t e = chain[i];
    SCOPED_TRACE("element " + std::to_string(i));
    EXPECT_EQ(host.read_u32(e + el::type), rows[i].type);
    EXPECT_EQ(host.read_s32(e + el::bitmap), rows[i].bitmap);
    EXPECT_EQ(host.read_s32(e + el::x), rows[i].x);
    EXPECT_EQ(host.read_s32(e + el::y), rows[i].y);
    // The end offset is exclusive. The needle's pivot_x is 3, so a range that included that field
    // would fail for element 1.
    EXPECT_TRUE(test::zero_bytes(host, e, el::host_bytes, el::pivot_x));
    EXPECT_EQ(host.read_s32(e + el::pivot_x), rows[i].pivot_x);
    EXPECT_EQ(host.read_s32(e + el::pivot_y), rows[i].pivot_y);
    EXPECT_EQ(host.read_u32(e + el::gauge_header), header());
    EXPECT_EQ(host.read_u32(e + el::host_pointer), 0u);
    // The next field points to a list of element pointers, not to the next element. In this chain
    // such a list has one entry followed by a zero pointer, and the last element has no list at
    // all.
    const uint32_t next = host.read_u32(e + el::next_list);
    if (i + 1 < chain.size()) {
      EXPECT_EQ(host.read_u32(next), chain[i + 1]);
      EXPECT_EQ(host.read_u32(next + rec::pointer_size), 0u);
    } else {
      EXPECT_EQ(next, 0u) << "the last element has no next list";
    }
    // Only the presence of a failure table is compared here; the needle's records are read after
    // the loop.
    EXPECT_EQ(host.read_u32(e + el::failures) != 0, rows[i].failures);
    EXPECT_EQ(host.read_u32(e + el::image_flags), rows[i].flags);
    EXPECT_TRUE(test::zero_bytes(host, e, el::reserved, el::size));
  }
  EXPECT_TRUE(test::zero_bytes(host, chain[0], el::size, rec::static_image::size_610))
      << "static image bodies belong to the host";
  EXPECT_TRUE(test::zero_bytes(host, chain[2], el::size, rec::static_image::size_610));

  namespace fr = rec::failure_record;
  const uint32_t failures = host.read_u32(chain[1] + el::failures);
  // One row per record, in the column order of fields: key, action, reserved. With r = 1 and f = 1
  // the loop reads the action of the second record and expects 1. The table closes with an
  // all-zero record.
  const uint32_t expected[][3] = {{2, 0, 0}, {1, 1, 0}, {0, 0, 0}};
  const uint32_t fields[] = {fr::key, fr::action, fr::reserved};
  for (int r = 0; r < 3; ++r) {
    for (int f = 0; f < 3; ++f)
      EXPECT_EQ(host.read_u32(failures + fr::size * r + fields[f]), expected[r][f]) << r << "," << f;
  }
}

TEST_F(Ammeter, NeedleBodyAndCalibrationTable) {
  namespace n = rec::needle;
  const uint32_t needle = element(1);
  EXPECT_EQ(host.read_u32(needle + n::source + rec::module_var::id), 352u);
  EXPECT_TRUE(test::zero_bytes(host, needle, n::source + rec::module_var::host_words, n::var_callback))
      << "the variable's other fields";
  EXPECT_NE(host.read_u32(needle + n::var_callback), 0u) << "variable callback right after the 28-byte variable";
  EXPECT_TRUE(test::zero_bytes(host, needle, n::host_bytes, n::word_a));
  EXPECT_EQ(host.read_u32(needle + n::word_a), 1u);
  EXPECT_EQ(host.read_u32(needle + n::word_b), 1u);
  EXPECT_EQ(host.read_u32(needle + n::point_count), 6u);
  EXPECT_TRUE(test::zero_bytes(host, needle, n::host_after_count, n::size_610));

  // The points lie behind a pointer rather than in the needle body, and the count of 6 checked
  // above says how many may be read.
  const uint32_t table = host.read_u32(needle + n::table);
  // The values are in the unit the needle callback returns, not in that of variable 352. A
  // variable of 4366 gives 4366 / 118 = 37, which is the third point, (113,31).
  const struct {
    int32_t x, y;
    double value, fourth;
  } points[] = {
      {38, 31, 0, 0}, {75, 31, 10, 0}, {113, 31, 37, 7}, {144, 31, 93, 0}, {160, 31, 118, 0}, {171, 31, 999, 0},
  };
  namespace cp = rec::calibration_point;
  for (int p = 0; p < 6; ++p) {
    const uint32_t point = table + cp::size * p;
    EXPECT_EQ(host.read_s32(point + cp::x), points[p].x) << p;
    EXPECT_EQ(host.read_s32(point + cp::y), points[p].y) << p;
    // Exact comparison of doubles is fine here, since the expected values are small whole numbers
    // that a double holds exactly.
    EXPECT_EQ(host.read_f64(point + cp::value), points[p].value) << p;
    EXPECT_EQ(host.read_f64(point + cp::fourth), points[p].fourth) << p;
  }
}

TEST_F(Ammeter, NeedleCallbackDividesBy118) {
  // The variable record is embedded in the needle element, so its address is the element plus an
  // offset. The callback takes that address as its one argument.
  const uint32_t variable = element(1) + rec::needle::source;
  const uint32_t callback = host.read_u32(element(1) + rec::needle::var_callback);
  // Six inputs land on the table's own values, 0 to 999. The results -5 and 2000 lie outside the
  // table and show that the callback does not clamp. Each input is a whole multiple of 118, so the
  // expected quotients are exact.
  const double cases[][2] = {
      {0, 0},     {118, 1},          {1180, 10},    {4366, 37}, {10974, 93},
      {13924, 118}, {117882, 999},   {-590, -5},    {236000, 2000},
  };
  for (const auto& c : cases) {
    test::set_var_number(host, variable, c[0]);
    EXPECT_EQ(host.call_double(callback, {variable}), c[1]) << "variable 352 at " << c[0];
  }
  // The callback reads only the record it is given and writes nothing.
  EXPECT_EQ(host.read_f64(variable + rec::module_var::value), 236000.0);
}

TEST_F(Ammeter, LifecycleForwardsInOrder) {
  const uint32_t h = header(), r = root();
  auto routine = [&](int index, uint32_t argument = 0) {
    // Clearing first means that the result holds the calls of this one routine only.
    host.clear_calls();
    EXPECT_NO_THROW(host.call_routine("ampmeter", index, argument));
    // The lambda returns by value, so each result is a copy that survives the clearing done by the
    // next call.
    return host.calls();
  };
  // Table 0 is the host's regular service table; the spare one is recorded as 1.
  auto call = [](uint32_t offset, std::vector<uint32_t> args) { return ServiceCall{0, offset, std::move(args)}; };
  auto same = [](const std::vector<ServiceCall>& a, const std::vector<ServiceCall>& b) {
    // The length is compared first, so that the loop never indexes past the end of b. Order
    // matters too: the same calls in another sequence do not match.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i].table != b[i].table || a[i].offset != b[i].offset || a[i].args != b[i].args) return false;
    }
    return true;
  };

  EXPECT_TRUE(same(routine(0), {call(service::query_elements, {r})}));

  // Install: the mouse list is handed over only once install_elements has
  // filled the root's image record, and the argument reaches the host as is.
  const auto install = routine(1, 0xCAFE1234);
  // Read only after routine 1 has run, because the field is filled during the install.
  const uint32_t image_record = host.read_u32(r + rec::static_image::size_record);
  ASSERT_NE(image_record, 0u);
  // This is the address of the size record inside the image record. The module passes that address
  // on, not the sizes stored there.
  const uint32_t size_record = image_record + rec::host_image_record::size_record;
  ASSERT_EQ(install.size(), 3u);
  // The list's address is not in the header, so it is taken from the second call. The comparisons
  // then require the same address in both mouse calls here and again in the kill routine.
  const uint32_t list = install[1].args.at(0);
  EXPECT_TRUE(same(install, {call(service::install_elements, {r, 0xCAFE1234}),
                             call(service::install_mouse_rects, {list, h, size_record}),
                             call(service::register_mouse_rects, {list, h})}));

  // The addresses of these two variable records are not known beforehand either, so the test
  // follows each call's first argument and identifies the record by the id stored in it.
  const auto initialize = routine(2);
  ASSERT_EQ(initialize.size(), 3u);
  EXPECT_EQ(initialize[0].offset, service::initialize_elements);
  EXPECT_EQ(initialize[0].args, std::vector<uint32_t>{r});
  EXPECT_EQ(initialize[1].offset, service::init_module_var);
  EXPECT_EQ(initialize[2].offset, service::init_module_var);
  EXPECT_EQ(host.read_u32(initialize[1].args.at(0) + rec::module_var::id), 292u) << "292 first";
  EXPECT_EQ(host.read_u32(initialize[2].args.at(0) + rec::module_var::id), 298u);
  EXPECT_TRUE(test::zero_bytes(host, initialize[1].args[0], rec::module_var::host_words, rec::module_var::value));

  EXPECT_TRUE(same(routine(3), {call(service::update_elements, {r})}));
  // An argument with all bits set shows that routine 4 passes the full 32 bits through, just as
  // the install routine does with its own.
  EXPECT_TRUE(same(routine(4, 0xFFFFFFFF), {call(service::generate_elements, {r, 0xFFFFFFFF})}));
  EXPECT_TRUE(same(routine(5), {call(service::draw_elements, {r})}));
  // Kill: the list is withdrawn before the chain goes.
  EXPECT_TRUE(same(routine(6), {call(service::unregister_mouse_rects, {list, h}), call(service::kill_elements, {r})}));
}

TEST_F(Ammeter, MouseListIsOneHelpArea) {
  const uint32_t list = mouse_list();
  ASSERT_NE(list, 0u);
  namespace mr = rec::mouse_rect;
  // The list is one parent record, its closing record and the end of the list. Only the first
  // carries a help id, and all three have a cursor of -1.
  const uint32_t kinds[] = {mr::parent, mr::end_of_parent, mr::end_of_list};
  for (int r = 0; r < 3; ++r) {
    const uint32_t rect = list + mr::size * r;
    SCOPED_TRACE("record " + std::to_string(r));
    EXPECT_EQ(host.read_u32(rect + mr::kind), kinds[r]);
    EXPECT_TRUE(test::zero_bytes(host, rect, mr::x, mr::cursor));
    EXPECT_EQ(host.read_s32(rect + mr::cursor), -1);
    EXPECT_EQ(host.read_u32(rect + mr::help_id), r == 0 ? 0xA030u : 0u);
    EXPECT_TRUE(test::zero_bytes(host, rect, mr::flags, mr::size));
  }
  // No click area: a click anywhere changes nothing and sends nothing.
  EXPECT_TRUE(host.click_areas("ampmeter").empty());
  // The point lies well inside the 204 by 162 face, so the refusal is not due to clicking outside
  // the gauge.
  EXPECT_FALSE(host.click("ampmeter", 100, 80));
  EXPECT_TRUE(host.key_events().empty());
}

TEST_F(Ammeter, ServiceTableIsReadAtEveryCall) {
  host.clear_calls();
  host.call_routine("ampmeter", 3);
  // The host switches tables between two calls of the same routine. A module that kept the table
  // address from its first call would still be recorded with table 0 for the second.
  host.use_spare_table(true);
  host.call_routine("ampmeter", 3);
  host.use_spare_table(false);
  // A different routine makes the third call, after the switch back, so the check does not rest on
  // routine 3 alone.
  host.call_routine("ampmeter", 5);
  const auto& calls = host.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].table, 0);
  EXPECT_EQ(calls[1].table, 1);
  EXPECT_EQ(calls[2].table, 0);
}

TEST_F(Ammeter, UnservedSlotsTrapAndReport) {
  for (uint32_t offset : {0x00u, 0x5Cu, 0x78u, 0x8Cu, 0x94u, 0x9Cu, 0xA4u, 0xFCu}) {
    ASSERT_NO_THROW(host.reload());
    // Read again after each reload, since an address obtained from the previous load need not hold
    // for the new one. The offsets are in bytes and are added to the table address as they are.
    const uint32_t table = host.read_u32(host.export_address("ImportTable") + rec::import_table::pointer);
    try {
      host.call(host.read_u32(table + offset), {1, 2, 3});
      // Reached only if the call returns normally, so a slot that quietly accepts the call fails
      // the test.
      ADD_FAILURE() << "slot " << offset << " did not trap";
    } catch (const host::HostError& e) {
      EXPECT_EQ(e.trap_offset(), offset);
      EXPECT_NE(std::string(e.what()).find(host::hex(offset, 2)), std::string::npos) << e.what();
    }
  }
}

TEST_F(Ammeter, ResourcesAreUsEnglishPalettisedBitmapsAndAVersion) {
  const struct {
    const char* name;
    // The names are the bitmap numbers of the three elements in the chain. The band's 51 rows
    // drawn from y = 111 end at row 161, the last row of the 162-row face.
    int width, height;
  } bitmaps[] = {{"4096", 204, 162}, {"8192", 120, 9}, {"12288", 204, 51}};
  EXPECT_EQ(host.bitmaps().size(), 3u);
  for (const auto& b : bitmaps) {
    const auto bitmap = host.bitmap(b.name);
    ASSERT_TRUE(bitmap.has_value()) << b.name;
    EXPECT_EQ(bitmap->language, 1033) << b.name;
    EXPECT_EQ(bitmap->bits_per_pixel, 8) << b.name;
    EXPECT_EQ(bitmap->image.width, b.width) << b.name;
    EXPECT_EQ(bitmap->image.height, b.height) << b.name;
  }
  EXPECT_EQ(host.file_version(), (std::vector<uint16_t>{1, 0, 0, 0}));
  EXPECT_EQ(host.version_strings()["FileDescription"], "Alternator Ammeter Gauge");
}

TEST_F(Ammeter, FaceLayout) {
  const host::Image face = host.bitmap("4096")->image;
  const host::Image band = host.bitmap("12288")->image;
  const uint32_t white = host::rgb(255, 255, 255), border = host::rgb(24, 24, 24);
  for (auto [x, y] : {std::pair{0, 0}, {7, 80}, {194, 80}, {203, 161}, {100, 8}, {100, 152}}) {
    EXPECT_EQ(face.at(x, y), border) << x << "," << y;
  }
  // The scale marks, row by row: 0 slants right, 30 stands upright, 60 slants left.
  const struct {
    // Columns are inclusive. The pixels just outside each run must not be white, which pins the
    // mark's exact width: 8 pixels in the first five rows listed and 7 in the last.
    int row, first, last;
  } marks[] = {{31, 27, 34}, {45, 41, 48}, {31, 99, 106}, {45, 99, 106}, {31, 174, 181}, {45, 161, 167}};
  for (const auto& m : marks) {
    for (int x = m.first; x <= m.last; ++x) EXPECT_EQ(face.at(x, m.row), white) << x << "," << m.row;
    EXPECT_NE(face.at(m.first - 1, m.row), white) << m.first - 1 << "," << m.row;
    EXPECT_NE(face.at(m.last + 1, m.row), white) << m.last + 1 << "," << m.row;
  }
  // The band is the face's rows 111 to 161, pixel for pixel.
  for (int y = 0; y < band.height; ++y) {
    // With 51 band rows, y + 111 ends at 161, so the face is never read past its last row.
    for (int x = 0; x < band.width; ++x) ASSERT_EQ(band.at(x, y), face.at(x, y + 111)) << x << "," << y;
  }
}

TEST_F(Ammeter, NeedleBitmapIsOneSolidBar) {
  const host::Image needle = host.bitmap("8192")->image;
  for (int y = 0; y < needle.height; ++y) {
    // The drawing tests recognise the needle by this single colour, so a shaded or outlined bitmap
    // would break their probes.
    for (int x = 0; x < needle.width; ++x) ASSERT_EQ(needle.at(x, y), host::rgb(247, 247, 247)) << x << "," << y;
  }
}

// The needle is light grey (247,247,247). It reaches 116 pixels from its
// pivot, short of the marks, so the probes follow the line from the pivot
// (103,155) toward a mark's lower row.
class AmmeterDrawn : public Ammeter {
 protected:
  // The variable is set before the frame runs, so that the picture shows it. The argument is the
  // raw value of variable 352: 118 times the table value the needle should point at.
  host::Image draw(double current) {
    host.set_number(352, current);
    host.start("ampmeter");
    host.frame("ampmeter");
    return host.render("ampmeter");
  }
  // The face pixel `distance` pixels from the pivot toward (x, y).
  static std::pair<int, int> toward(double x, double y, double distance) {
    // Scales the vector from the pivot to the wanted length. For (164,45) at distance 60, dx = 61,
    // dy = -110 and the length is about 125.8, which gives pixel (132,103). Rows grow downward, so
    // dy is negative above the pivot. The target must differ from the pivot, or the length is
    // zero.
    const double dx = x - 103, dy = y - 155, length = std::hypot(dx, dy);
    return {int(std::lround(103 + dx * distance / length)), int(std::lround(155 + dy * distance / length))};
  }
  static constexpr uint32_t needle = host::rgb(247, 247, 247);
};

TEST_F(AmmeterDrawn, NeedlePointsAtTheZeroAndSixtyMarks) {
  // Centres of the marks' lower rows: 0 mark columns 41-48, 60 mark 161-167.
  const double zero_x = 44.5, sixty_x = 164, mark_y = 45;
  const struct {
    // The two currents are the table's ends, 0 and 999 * 118 = 117882. At each, the line toward
    // the opposite mark must be free of needle pixels.
    double current, mark_x, other_x;
  } cases[] = {{0, zero_x, sixty_x}, {117882, sixty_x, zero_x}};
  for (const auto& c : cases) {
    const host::Image picture = draw(c.current);
    // Even the nearest probes fall on rows 102 and 103, above the band that covers the needle from
    // row 111 down.
    for (double distance : {60.0, 90.0, 110.0}) {
      const auto [x, y] = toward(c.mark_x, mark_y, distance);
      EXPECT_EQ(picture.at(x, y), needle) << c.current << ": " << x << "," << y;
      const auto [ox, oy] = toward(c.other_x, mark_y, distance);
      EXPECT_NE(picture.at(ox, oy), needle) << c.current << ": " << ox << "," << oy;
    }
    // The bitmap is 120 pixels wide with its pivot at column 3, so its last column lies 119 - 3 =
    // 116 pixels out. A probe at 122 is clear of the tip.
    const auto [tip_x, tip_y] = toward(c.mark_x, mark_y, 122);
    EXPECT_NE(picture.at(tip_x, tip_y), needle) << "the needle ends 116 pixels out";
  }
}

TEST_F(AmmeterDrawn, NeedleIsAllNineRowsAcross) {
  // Across the needle, its bitmap rows 0 to 8 reach from 5.5 pixels on the
  // row-0 side of the pivot row's centre line to 3.5 pixels on the row-8
  // side. A face pixel's sample points lie within 0.48 pixel of its centre
  // across the needle, so pixels centred up to 5 pixels out on the row-0
  // side and 3 on the row-8 side are all needle, and those 6 to 8 and 4 to 6
  // pixels out none of it. Pixels on an edge are not probed, nor the root
  // under the band (rows 111 on) or the tip.
  const struct {
    double current;
    int end_x, end_y;  // the calibration table's end point it points at
  } cases[] = {{0, 38, 31}, {117882, 171, 31}};
  for (const auto& c : cases) {
    const host::Image picture = draw(c.current);
    const double angle = std::atan2(c.end_y - 155, c.end_x - 103);
    const double cos_a = std::cos(angle), sin_a = std::sin(angle);
    // Stops at the band's first row, below which the needle is hidden.
    for (int y = 0; y < 111; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        const double dx = x - 103, dy = y - 155;
        // Rotates the pixel's offset from the pivot into the needle's own axes; across is negative
        // on the row-0 side. At current 0, pixel (61,75) comes out at about 90 along and -0.1
        // across, so it must be needle. Pixel (67,75) is about 5.3 across and must not be, while
        // (55,75), at about -5.4, falls in the unprobed gap.
        const double along = dx * cos_a + dy * sin_a, across = dy * cos_a - dx * sin_a;
        if (along < 60 || along > 110) continue;
        if (across >= -5 && across <= 3) {
          ASSERT_EQ(picture.at(x, y), needle) << c.current << ": " << x << "," << y << ", " << across << " across";
        } else if ((across <= -6 && across >= -8) || (across >= 4 && across <= 6)) {
          ASSERT_NE(picture.at(x, y), needle) << c.current << ": " << x << "," << y << ", " << across << " across";
        }
      }
    }
  }
}

TEST_F(AmmeterDrawn, NeedleTurnsOnPastTheTableEnds) {
  // Past 999 the needle keeps turning right, below 0 it keeps turning left,
  // each at the rate of the nearest segment of the table.
  const std::vector<host::raster::CalibrationPoint> table = {{38, 31, 0},   {75, 31, 10},   {113, 31, 37},
                                                             {144, 31, 93}, {160, 31, 118}, {171, 31, 999}};
  const struct {
    // Both are whole multiples of 118, giving table values 7893 and -15. The last segment turns
    // about 4.05 degrees over 881 units, so 6894 units past the end add about 31.7 degrees. The
    // first turns about 14.9 degrees over 10 units, so -15 adds about 22.4 the other way.
    double current;
    double beyond_degrees;  // how far past the end point's direction
  } cases[] = {{7893 * 118.0, 30}, {-15 * 118.0, -20}};
  for (const auto& c : cases) {
    const host::Image picture = draw(c.current);
    const double value = c.current / 118;
    // table_direction yields degrees, while the angle functions below work in radians.
    const double direction = host::raster::table_direction(table, 103, 155, value) * M_PI / 180;
    const double end = (value < 0 ? std::atan2(31 - 155, 38 - 103) : std::atan2(31 - 155, 171 - 103));
    // Multiplying by the sign of the expected turn lets one comparison serve both directions: the
    // needle must have turned that way by more than the given amount.
    EXPECT_GT((direction - end) * 180 / M_PI * (c.beyond_degrees > 0 ? 1 : -1), std::abs(c.beyond_degrees)) << value;
    // 100 pixels out is short of the tip at 116, and the probes land near rows 106 and 91, still
    // above the band.
    const int x = int(std::lround(103 + 100 * std::cos(direction))), y = int(std::lround(155 + 100 * std::sin(direction)));
    EXPECT_EQ(picture.at(x, y), needle) << value << ": " << x << "," << y;
  }
}

TEST_F(AmmeterDrawn, BandCoversTheNeedleRoot) {
  const host::Image band = host.bitmap("12288")->image;
  // The currents cover both table ends, the inner point 37 (4366 / 118) and a value past the end,
  // 200000 / 118, or about 1695.
  for (double current : {0.0, 4366.0, 117882.0, 200000.0}) {
    const host::Image picture = draw(current);
    for (int y = 0; y < band.height; ++y) {
      for (int x = 0; x < band.width; ++x) {
        // Comparing with the band's own pixels shows that it is drawn after the needle, as its
        // last place in the chain requires. Any needle pixel left on top would differ.
        ASSERT_EQ(picture.at(x, y + 111), band.at(x, y)) << "at " << x << "," << y + 111 << " for " << current;
      }
    }
  }
}

}  // namespace
