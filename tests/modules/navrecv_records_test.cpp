// The navigation module's records, read as raw bytes from the loaded module:
// linkage, each gauge's header, chain, tables, mouse list and failure list;
// and what each gauge's lifecycle routines hand on to the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include "tests/support/module_records.h"

namespace {

namespace rec = host::records;
using rec::element_type::icon;
using rec::element_type::needle;
using rec::element_type::slider;
using rec::element_type::sprite;
using rec::element_type::static_image;
using rec::element_type::string;

// Selects the calibration points a needle is compared with: knob_table means knob_points and
// card_table means card_points, while no_table demands a null table pointer and a point count of
// zero. The value in row 1 also decides which mouse list check_gauge expects.
enum Table { no_table, knob_table, card_table };

// One row per element; `callback` groups elements that share an element
// callback (0: none, same number: same function).
struct Row {
  // The first eight fields have no default and the helpers below fill them by position, so a field
  // inserted or moved here shifts the values in their braces. Fields left out stay zero, and zero
  // is then what the record must hold, such as the pivots of an icon.
  uint32_t type;
  int32_t bitmap, x, y;
  uint32_t flags;
  // True when the element must point to the gauge's failure list; false demands a null pointer in
  // that field.
  bool fails;
  uint32_t variable;  // needles: source; sliders: the driven axis
  int callback;
  int32_t pivot_x = 0, pivot_y = 0, box_width = 0, box_height = 0, max_chars = 0;
  // Looked at for sliders only: true expects the variable and the 0.6 scale on the y axis and an
  // empty x axis, false the reverse.
  bool slides_y = false;
  Table table = no_table;
};

// Element 0 in all four tables, so its address is also the root that the lifecycle routines pass
// on.
Row bezel() { return {static_image, 256, 0, 0, 0x3, false, 0, 0}; }
// Setting the table by name after the braces avoids spelling out the box and slide fields that
// come before it. The pivot (25, 25) is about the middle of the 49 by 49 bitmaps 262 and 307.
Row knob(int32_t bitmap, int cb) {
  Row row{needle, bitmap, 36, 222, 0x83, false, 61, cb, 25, 25};
  row.table = knob_table;
  return row;
}
// Flags are a parameter because the luminous and the day copy of a card differ in them, 0x40004083
// against 0x83 in the KI 204, while position, pivot and source 61 are the same for both.
Row card(uint32_t flags, int cb) {
  Row row{needle, 268, 126, 128, flags, false, 61, cb, 102, 102};
  row.table = card_table;
  return row;
}
// A needle without a table, turned by its value in degrees.
Row pointer(int32_t bitmap, int x, int pivot_x, uint32_t flags, int cb) {
  // The 0 after the fails value makes the test expect source identifier 0, and cb must be a
  // non-zero group so that a callback is required. The pivot height 76 is close to half of the
  // 154-pixel bitmaps.
  return {needle, bitmap, x, 129, flags, false, 0, cb, pivot_x, 76};
}
// A string record carries -1 in its bitmap field. The two zeros after cb are the pivots; then a
// readout gets a 50 by 30 box with three characters, and a label a 25 by 20 box with two.
Row text(int x, int y, uint32_t flags, int cb, bool readout) {
  return {string, -1, x, y, flags, true, 0, cb, 0, 0, readout ? 50 : 25, readout ? 30 : 20, readout ? 3 : 2};
}
// Unlike the needle pivots, (125, 129) fits the gauge's coordinates rather than the bitmap's: the
// 205-pixel picture starts at (23, 27), and 23 + 102 = 125, 27 + 102 = 129. The ADF needle sits at
// the same point.
Row compass_sprite(uint32_t flags) { return {sprite, 326, 23, 27, flags, true, 81, 0, 125, 129}; }
// The rows pass fails as true for FROM, TO and the NAV and GS flags, and false for dot scales,
// course indexes and overlays.
Row image(int32_t bitmap, int x, int y, uint32_t flags, bool fails) { return {icon, bitmap, x, y, flags, fails, 0, 0}; }
// For example, bar(265, 125, 60, flags, 40, false) demands x source 40 with x scale 0.6, and y
// source 0 with y scale 0.
Row bar(int32_t bitmap, int x, int y, uint32_t flags, uint32_t var, bool vertical_motion) {
  Row row{slider, bitmap, x, y, flags, true, var, 0};
  row.slides_y = vertical_motion;
  return row;
}

// Callback groups: 1 knob, 2 card, 3 readout, 4..7 labels.
const std::vector<Row> ki204_rows = {
    bezel(),                                          // 0
    knob(262, 1),                                     // 1
    card(0x40004083, 2),                              // 2 luminous set
    text(60, 143, 0xC002, 3, true),                   // 3 readout
    text(160, 172, 0xC002, 4, false),                 // 4 FR label
    text(160, 74, 0xC002, 5, false),                  // 5 TO label
    image(300, 54, 57, 0x40004003, false),            // 6 dot scale
    image(294, 158, 150, 0x40004003, true),           // 7 FROM
    image(297, 160, 90, 0x40004003, true),            // 8 TO
    image(272, 119, 39, 0x40004003, false),           // 9 course index
    image(259, 146, 60, 0x40004003, true),            // 10 NAV flag
    image(284, 60, 96, 0x40004003, true),             // 11 GS flag
    bar(265, 125, 60, 0x40004083, 40, false),         // 12 deviation bar
    bar(287, 54, 129, 0x40004083, 41, true),          // 13 glideslope bar
    card(0x83, 2),                                    // 14 day set
    text(60, 143, 0x40008002, 3, true),               // 15
    text(160, 172, 0x40008002, 6, false),             // 16
    text(160, 74, 0x40008002, 7, false),              // 17
    image(281, 54, 57, 0x40000003, false),            // 18
    image(294, 158, 150, 0x40000003, true),           // 19
    image(297, 160, 90, 0x40000003, true),            // 20
    image(272, 119, 39, 0x40000003, false),           // 21
    image(259, 146, 60, 0x40000003, true),            // 22
    image(284, 60, 96, 0x40000003, true),             // 23
    bar(265, 125, 60, 0x40000083, 40, false),         // 24
    bar(287, 54, 129, 0x40000083, 41, true),          // 25
};

// Elements 2 to 11 and 12 to 21 are parallel sets, so a day element is its luminous partner plus
// 10: label 5 pairs with 15. There is no GS flag and no glideslope bar, and the deviation bar
// reads variable 50 instead of 40. Callback groups keep the numbering of the KI 204 table: the
// readouts share group 3, but the labels change from 4 and 5 to 6 and 7. Row order matters,
// because records are compared by index.
const std::vector<Row> ki203_rows = {
    bezel(),                                          // 0
    knob(262, 1),                                     // 1
    card(0x40004083, 2),                              // 2 luminous set
    text(60, 143, 0xC002, 3, true),                   // 3
    text(160, 172, 0xC002, 4, false),                 // 4
    text(160, 74, 0xC002, 5, false),                  // 5
    image(303, 54, 57, 0x40004003, false),            // 6 dot scale without glideslope
    image(294, 158, 150, 0x40004003, true),           // 7
    image(297, 160, 90, 0x40004003, true),            // 8
    image(272, 119, 39, 0x40004003, false),           // 9
    image(259, 146, 60, 0x40004003, true),            // 10
    bar(265, 125, 60, 0x40004083, 50, false),         // 11
    card(0x83, 2),                                    // 12 day set
    text(60, 143, 0x40008002, 3, true),               // 13
    text(160, 172, 0x40008002, 6, false),             // 14
    text(160, 74, 0x40008002, 7, false),              // 15
    image(291, 54, 57, 0x40000003, false),            // 16
    image(294, 158, 150, 0x40000003, true),           // 17
    image(297, 160, 90, 0x40000003, true),            // 18
    image(272, 119, 39, 0x40000003, false),           // 19
    image(259, 146, 60, 0x40000003, true),            // 20
    bar(265, 125, 60, 0x40000083, 50, false),         // 21
};

// Callback groups: 1 knob and cards, 2 ADF needles, 3 readouts.
const std::vector<Row> ki227_rows = {
    bezel(),                                          // 0
    knob(307, 1),                                     // 1 HDG knob
    card(0x4083, 1),                                  // 2 luminous set
    pointer(313, 125, 7, 0x4083, 2),                  // 3 ADF needle
    image(310, 23, 27, 0x40004003, false),            // 4 overlay
    text(60, 143, 0x4000C002, 3, true),               // 5 readout
    card(0x83, 1),                                    // 6 day set
    pointer(313, 125, 7, 0x83, 2),                    // 7
    image(310, 23, 27, 0x40000003, false),            // 8
    text(60, 143, 0x40008002, 3, true),               // 9
};

// Callback groups: 2 ADF needles, 4 bearing needles.
const std::vector<Row> ki229_rows = {
    bezel(),                                          // 0
    compass_sprite(0x4083),                           // 1 luminous set
    pointer(319, 125, 7, 0x4083, 2),                  // 2 ADF needle
    pointer(331, 128, 8, 0x4083, 4),                  // 3 bearing needle
    image(316, 23, 27, 0x4003, false),                // 4 overlay
    compass_sprite(0x83),                             // 5 day set
    pointer(319, 125, 7, 0x83, 2),                    // 6
    pointer(323, 128, 8, 0x83, 4),                    // 7
    image(316, 23, 27, 0x3, false),                   // 8
};

// Googletest builds a new fixture object for each test, so gauge_functions starts empty in each
// one; only a test that checks several gauges has to clear it itself.
class NavigationRecords : public test::LoadedModule {
 protected:
  NavigationRecords() : LoadedModule("navrecv") {}

  // Follows one gauge from its header along the element chain, then to the failure and mouse
  // lists, comparing records with rows by index. The zero_bytes ranges between named fields catch
  // stray values; their end offset is exclusive, since several stop right at a field that must be
  // non-zero. Along the way the callbacks, mouse functions and gauge callback are collected in
  // gauge_functions for the sharing test. The return type must stay void, because the ASSERT
  // macros leave with a plain return.
  void check_gauge(const std::string& name, const std::vector<Row>& rows) {
    SCOPED_TRACE(name);
    const uint32_t h = host.gauge_header(name);
    // The reads below use h as their base, so a null header ends the check here. Only check_gauge
    // returns; the calling test goes on.
    ASSERT_NE(h, 0u);
    EXPECT_EQ(host.read_u32(h + rec::gauge_header::version), 700u);
    EXPECT_EQ(host.read_string(host.read_u32(h + rec::gauge_header::name)), name);
    // Only presence is checked here. What the seven routines call is covered by the lifecycle
    // test.
    for (int i = 0; i < 7; ++i) EXPECT_NE(host.read_u32(h + rec::routine_offset(rec::Routine(i))), 0u);
    EXPECT_EQ(host.read_u32(h + rec::gauge_header::reserved), 0u);
    EXPECT_EQ(host.read_u32(h + rec::gauge_header::default_size), 38u);
    EXPECT_TRUE(test::zero_bytes(host, h, rec::gauge_header::host_bytes, rec::gauge_header::mouse_rects));
    EXPECT_NE(host.read_u32(h + rec::gauge_header::gauge_callback), 0u) << "gauge callback";
    EXPECT_TRUE(test::zero_bytes(host, h, rec::gauge_header::host_bytes_700, rec::gauge_header::size_700));

    const auto chain = host.chain(name);
    // The loop indexes chain and rows together, so unequal lengths have to stop the check before
    // an index runs past the shorter one.
    ASSERT_EQ(chain.size(), rows.size());
    // Address of the first failure list met, zero until then. The list is read through it after
    // the loop, so a table needs at least one row with fails set; all four have one.
    uint32_t failures = 0;
    // First function address seen for each group number. The map is local, so numbers are compared
    // within one gauge and may be reused freely in another table.
    std::map<int, uint32_t> callbacks;
    std::set<uint32_t> tables;
    for (size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE("element " + std::to_string(i));
      const Row& row = rows[i];
      const uint32_t e = chain[i];
      EXPECT_EQ(host.read_u32(e + rec::element::type), row.type);
      EXPECT_EQ(host.read_s32(e + rec::element::bitmap), row.bitmap);
      EXPECT_EQ(host.read_s32(e + rec::element::x), row.x);
      EXPECT_EQ(host.read_s32(e + rec::element::y), row.y);
      EXPECT_EQ(host.read_s32(e + rec::element::pivot_x), row.pivot_x);
      EXPECT_EQ(host.read_s32(e + rec::element::pivot_y), row.pivot_y);
      EXPECT_EQ(host.read_u32(e + rec::element::gauge_header), h);
      // The field points to a list of element addresses, not to an element. The list must hold one
      // address and a closing zero word, which makes the chain unbranched; the last element has a
      // null pointer instead of an empty list.
      const uint32_t next = host.read_u32(e + rec::element::next_list);
      if (i + 1 < rows.size()) {
        EXPECT_EQ(host.read_u32(next), chain[i + 1]);
        EXPECT_EQ(host.read_u32(next + rec::pointer_size), 0u);
      } else {
        EXPECT_EQ(next, 0u);
      }
      const uint32_t fail_list = host.read_u32(e + rec::element::failures);
      EXPECT_EQ(fail_list != 0, row.fails);
      if (fail_list) {
        if (!failures) failures = fail_list;
        EXPECT_EQ(fail_list, failures) << "one failure list per gauge";
      }
      EXPECT_EQ(host.read_u32(e + rec::element::image_flags), row.flags);
      EXPECT_TRUE(test::zero_bytes(host, e, rec::element::reserved, rec::element::size));

      // Stays zero for static images, sliders, sprites and icons. Their rows carry group 0, so the
      // group check after the switch skips them.
      uint32_t callback = 0;
      switch (row.type) {
        case static_image:
          EXPECT_TRUE(test::zero_bytes(host, e, rec::element::size, rec::static_image::size_700));
          break;
        // The braces are needed: a later case label may not jump past the initialised locals, and
        // the short namespace alias stays private to this case. The string, slider and sprite
        // cases each bind the same alias s to another namespace.
        case needle: {
          namespace n = rec::needle;
          EXPECT_EQ(host.read_u32(e + n::source + rec::module_var::id), row.variable);
          EXPECT_TRUE(test::zero_bytes(host, e, n::source + rec::module_var::host_words, n::table));
          const uint32_t table = host.read_u32(e + n::table);
          EXPECT_TRUE(test::zero_bytes(host, e, n::host_after_count, n::callback));
          // Read before the table test, because a needle without a table leaves the switch early
          // and the group check below still needs its callback.
          callback = host.read_u32(e + n::callback);
          EXPECT_TRUE(test::zero_bytes(host, e, n::host_after_callback, n::size_700));
          if (row.table == no_table) {
            EXPECT_EQ(table, 0u);
            EXPECT_EQ(host.read_u32(e + n::point_count), 0u);
            break;
          }
          // The set lives across the element loop, so a repeated address makes second false.
          // Elements 2 and 14 of the KI 204 hold equal points yet must have separate tables.
          EXPECT_TRUE(tables.insert(table).second) << "each needle has its own table";
          EXPECT_EQ(host.read_u32(e + n::point_count), 4u);
          const int32_t (*points)[3] = row.table == knob_table ? knob_points : card_points;
          for (int p = 0; p < 4; ++p) {
            namespace cp = rec::calibration_point;
            const uint32_t point = table + cp::size * p;
            EXPECT_EQ(host.read_s32(point + cp::x), points[p][0]) << "point " << p;
            EXPECT_EQ(host.read_s32(point + cp::y), points[p][1]) << "point " << p;
            // Exact comparison is sound because whole numbers such as 270 have an exact double
            // value.
            EXPECT_EQ(host.read_f64(point + cp::value), double(points[p][2])) << "point " << p;
            EXPECT_EQ(host.read_f64(point + cp::fourth), 0.0) << "point " << p;
          }
          break;
        }
        case string: {
          namespace s = rec::string;
          EXPECT_TRUE(test::zero_bytes(host, e, s::sources[0], s::box_width))
              << "three variables with identifier 0, host bytes";
          EXPECT_EQ(host.read_s32(e + s::box_width), row.box_width);
          EXPECT_EQ(host.read_s32(e + s::box_height), row.box_height);
          EXPECT_TRUE(test::zero_bytes(host, e, s::host_after_box, s::colours[0]));
          EXPECT_EQ(host.read_u32(e + s::colours[0]), 0x00FFFFFFu);
          EXPECT_EQ(host.read_u32(e + s::colours[1]), 0x00000000u);
          EXPECT_EQ(host.read_u32(e + s::colours[2]), 0x0000FFFFu);
          EXPECT_TRUE(test::zero_bytes(host, e, s::host_after_colours, s::font));
          // The explicit length 6 keeps the NUL, which construction from the bare literal would
          // drop. The zero check on the rest of the field then starts right after it.
          const std::string face("ARIAL\0", 6);
          const auto font = host.read_bytes(e + s::font, face.size());
          EXPECT_EQ(std::string(font.begin(), font.end()), face);
          EXPECT_TRUE(test::zero_bytes(host, e, s::font + face.size(), s::font_weight)) << "NUL-padded face name";
          EXPECT_EQ(host.read_u32(e + s::font_weight), 400u);
          EXPECT_EQ(host.read_u32(e + s::charset), 1u);
          EXPECT_EQ(host.read_u32(e + s::format_flags), 0x25u);
          EXPECT_EQ(host.read_u32(e + s::max_chars), uint32_t(row.max_chars));
          EXPECT_TRUE(test::zero_bytes(host, e, s::host_after_max_chars, s::callback));
          callback = host.read_u32(e + s::callback);
          break;
        }
        case slider: {
          namespace s = rec::slider;
          EXPECT_EQ(host.read_u32(e + s::x_source + rec::module_var::id), row.slides_y ? 0u : row.variable);
          EXPECT_EQ(host.read_u32(e + s::x_callback), 0u);
          // Compared exactly, so the module must hold the double nearest to 0.6; a float 0.6
          // widened to double would not match.
          EXPECT_EQ(host.read_f64(e + s::x_scale), row.slides_y ? 0.0 : 0.6);
          EXPECT_EQ(host.read_u32(e + s::y_source + rec::module_var::id), row.slides_y ? row.variable : 0u);
          EXPECT_EQ(host.read_u32(e + s::y_callback), 0u);
          EXPECT_EQ(host.read_f64(e + s::y_scale), row.slides_y ? 0.6 : 0.0);
          EXPECT_TRUE(test::zero_bytes(host, e, s::host_bytes, s::size));
          break;
        }
        case sprite: {
          namespace s = rec::sprite;
          EXPECT_TRUE(test::zero_bytes(host, e, s::sources[0], s::rotation_source))
              << "x and y: no variable, no callback, scale 0";
          // Variable 81 drives the rotation alone, at scale 1.0. The range after the identifier
          // shows that no rotation callback is set either.
          EXPECT_EQ(host.read_u32(e + s::rotation_source + rec::module_var::id), row.variable);
          EXPECT_TRUE(
              test::zero_bytes(host, e, s::rotation_source + rec::module_var::host_words, s::rotation_scale));
          EXPECT_EQ(host.read_f64(e + s::rotation_scale), 1.0);
          EXPECT_EQ(host.read_f32(e + s::image_scale_x), 1.0f);
          EXPECT_EQ(host.read_f32(e + s::image_scale_y), 1.0f);
          EXPECT_TRUE(test::zero_bytes(host, e, s::host_bytes, s::size));
          break;
        }
        case icon:
          EXPECT_TRUE(test::zero_bytes(host, e, rec::icon::source, rec::icon::image_count));
          EXPECT_EQ(host.read_u32(e + rec::icon::image_count), 1u);
          EXPECT_TRUE(test::zero_bytes(host, e, rec::icon::host_bytes, rec::icon::size));
          break;
      }
      if (row.callback) {
        EXPECT_NE(callback, 0u);
        // emplace keeps an existing entry, so the first row of a group sets the address and later
        // rows are compared with it: in the KI 204, element 2 stores the card callback and element
        // 14 must match.
        auto [it, added] = callbacks.emplace(row.callback, callback);
        EXPECT_EQ(it->second, callback) << "callback group " << row.callback;
      }
    }
    // Two groups sharing a function would shrink this set below the map, for example six functions
    // for the seven groups of the KI 204.
    std::set<uint32_t> distinct;
    for (const auto& [group, function] : callbacks) distinct.insert(function);
    EXPECT_EQ(distinct.size(), callbacks.size()) << "each callback group has its own function";

    // One record of key 13 and action 1, then an all-zero record that closes the list.
    const uint32_t expected_failures[][3] = {{13, 1, 0}, {0, 0, 0}};
    namespace fr = rec::failure_record;
    const uint32_t failure_fields[] = {fr::key, fr::action, fr::reserved};
    for (int r = 0; r < 2; ++r) {
      for (int f = 0; f < 3; ++f)
        EXPECT_EQ(host.read_u32(failures + fr::size * r + failure_fields[f]), expected_failures[r][f]);
    }

    const uint32_t mouse = host.read_u32(h + rec::gauge_header::mouse_rects);
    namespace mr = rec::mouse_rect;
    const int32_t parent = mr::parent, click_area = mr::click_area, end_of_parent = mr::end_of_parent,
                  end_of_list = mr::end_of_list;
    // The two tall areas cover x 13 to 35 and 37 to 59, on either side of the knob's centre at x
    // 36, and their 44 rows from y 200 are centred on its y of 222. Both closing entries are
    // compared too, so a missing terminator shows up.
    const int32_t knob_rects[6][8] = {
        // kind, x, y, width, height, cursor, flags, has a mouse function
        {parent, 0, 0, 0, 0, -1, 0, 0},
        {click_area, 13, 200, 23, 44, 2, 0x20200000, 1},
        {click_area, 37, 200, 23, 44, 1, 0x20200000, 1},
        {click_area, 68, 150, 38, 30, 5, 0x20000000, 1},
        {end_of_parent, 0, 0, 0, 0, -1, 0, 0},
        {end_of_list, 0, 0, 0, 0, -1, 0, 0},
    };
    const int32_t no_click_rects[3][8] = {
        {parent, 0, 0, 0, 0, -1, 0, 0}, {end_of_parent, 0, 0, 0, 0, -1, 0, 0}, {end_of_list, 0, 0, 0, 0, -1, 0, 0}};
    const uint32_t first_fields[] = {mr::kind, mr::x, mr::y, mr::width, mr::height};
    // Row 1 is the knob in the KI 204, KI 203 and KI 227, and the compass sprite in the KI 229,
    // which therefore expects a list without click areas.
    const bool knob = rows[1].table == knob_table;
    const int count = knob ? 6 : 3;
    // Both arrays decay to a pointer to rows of eight, which loses their length; count has to
    // carry it, 6 or 3.
    const auto rects = knob ? knob_rects : no_click_rects;
    std::set<uint32_t> functions;
    for (int r = 0; r < count; ++r) {
      const uint32_t rect = mouse + mr::size * r;
      SCOPED_TRACE("mouse rectangle " + std::to_string(r + 1));
      for (int f = 0; f < 5; ++f) EXPECT_EQ(host.read_s32(rect + first_fields[f]), rects[r][f]) << "field " << f;
      EXPECT_EQ(host.read_s32(rect + mr::cursor), rects[r][5]);
      EXPECT_EQ(host.read_u32(rect + mr::help_id), 0u);
      EXPECT_EQ(host.read_u32(rect + mr::flags), uint32_t(rects[r][6]));
      EXPECT_EQ(host.read_u32(rect + mr::event_id), 0u);
      EXPECT_EQ(host.read_u32(rect + mr::function) != 0, rects[r][7] == 1);
      if (rects[r][7]) functions.insert(host.read_u32(rect + mr::function));
      EXPECT_EQ(host.read_u32(rect + mr::reserved), 0u);
    }
    // Three distinct addresses mean that no two click areas share a mouse function.
    EXPECT_EQ(functions.size(), knob ? 3u : 0u);
    gauge_functions.insert(functions.begin(), functions.end());
    for (const auto& [group, function] : callbacks) gauge_functions.insert(function);
    gauge_functions.insert(host.read_u32(h + rec::gauge_header::gauge_callback));
  }

  // Each point is x, y and degrees. The points go top, right, bottom, left with rising values, and
  // they are compared by index, so the order is part of the expectation.
  static constexpr int32_t knob_points[4][3] = {{41, 198, 0}, {60, 218, 90}, {41, 236, 180}, {27, 216, 270}};
  // The points go left, top, right, bottom while the values fall from 270 to 0, the opposite sense
  // to the knob.
  static constexpr int32_t card_points[4][3] = {{7, 125, 270}, {127, 0, 180}, {250, 125, 90}, {126, 243, 0}};
  // Filled by check_gauge with element callbacks, mouse functions and the gauge callback. The
  // seven lifecycle routines are not included.
  std::set<uint32_t> gauge_functions;
};

// The export names are sorted first so that their order in the module does not matter, whereas the
// gauge list is given in a fixed order.
TEST_F(NavigationRecords, ModuleExportsAndLinkage) {
  auto exports = host.export_names();
  std::sort(exports.begin(), exports.end());
  EXPECT_EQ(exports, (std::vector<std::string>{"ImportTable", "Linkage"}));
  test::expect_import_table_and_linkage(host, {"ki204", "ki203", "ki227", "ki229"});
  EXPECT_EQ(host.version_strings()["FileDescription"], "Navigation Receiver Gauges");
  EXPECT_EQ(host.file_version(), (std::vector<uint16_t>{1, 0, 0, 0}));
}

// Every gauge has its own seven routines; each makes exactly one call, to the
// matching element service, with the gauge's root as its header names it;
// install and generate hand on their argument unchanged.
TEST_F(NavigationRecords, LifecycleRoutinesForwardToTheirServices) {
  namespace service = host::service;
  using Routine = rec::Routine;
  // Zero doubles as "no argument", so a routine that takes one needs a non-zero test value. The
  // eight differing hex digits of each value would expose truncation or swapped bytes.
  const struct {
    Routine routine;
    uint32_t service;
    uint32_t argument;  // 0: the routine takes none
  } routines[] = {
      {Routine::query, service::query_elements, 0},
      {Routine::install, service::install_elements, 0x12345678},
      {Routine::initialize, service::initialize_elements, 0},
      {Routine::update, service::update_elements, 0},
      {Routine::generate, service::generate_elements, 0xFEDCBA98},
      {Routine::draw, service::draw_elements, 0},
      {Routine::kill, service::kill_elements, 0},
  };
  using Call = std::tuple<int, uint32_t, std::vector<uint32_t>>;  // table, service offset, arguments
  for (const char* gauge : {"ki204", "ki203", "ki227", "ki229"}) {
    // Two reads are needed: the header field gives the address of the element list, and the list's
    // first word is the root element.
    const uint32_t root = host.read_u32(host.read_u32(host.gauge_header(gauge) + rec::gauge_header::element_list));
    ASSERT_EQ(root, host.chain(gauge).at(0)) << gauge;
    for (const auto& r : routines) {
      SCOPED_TRACE(std::string(gauge) + " " + host::routine_name(int(r.routine)) + " routine");
      // Calls from the previous routine would otherwise still be in the log and break the exact
      // comparison below.
      host.clear_calls();
      EXPECT_NO_THROW(host.call_routine(gauge, int(r.routine), r.argument));
      std::vector<Call> made;
      for (const auto& c : host.calls()) made.emplace_back(c.table, c.offset, c.args);
      std::vector<uint32_t> arguments = {root};
      if (r.argument) arguments.push_back(r.argument);
      // Comparing whole vectors demands one call and no more, with its table, offset and argument
      // order. Since the root differs per gauge, a routine wired to another gauge's elements fails
      // here.
      EXPECT_EQ(made, std::vector<Call>{Call(0, r.service, arguments)});
    }
  }
}

TEST_F(NavigationRecords, Ki204) { check_gauge("ki204", ki204_rows); }
TEST_F(NavigationRecords, Ki203) { check_gauge("ki203", ki203_rows); }
TEST_F(NavigationRecords, Ki227) { check_gauge("ki227", ki227_rows); }
TEST_F(NavigationRecords, Ki229) { check_gauge("ki229", ki229_rows); }

// Each gauge has its own entry points, except the ADF needle callback that the
// KI 227 and the KI 229 share.
TEST_F(NavigationRecords, GaugesShareOnlyTheAdfNeedleCallback) {
  // Maps each function address to the names of the gauges that use it; an address with two names
  // is a shared function.
  std::map<uint32_t, std::set<std::string>> users;
  const std::pair<const char*, const std::vector<Row>*> gauges[] = {
      {"ki204", &ki204_rows}, {"ki203", &ki203_rows}, {"ki227", &ki227_rows}, {"ki229", &ki229_rows}};
  for (const auto& [name, rows] : gauges) {
    // Without this, functions of earlier gauges would be credited to the current one as well.
    gauge_functions.clear();
    check_gauge(name, *rows);
    for (uint32_t function : gauge_functions) users[function].insert(name);
  }
  // The indexes 3 and 2 are the luminous ADF needles in the two row tables and must follow any
  // change of row order there.
  const uint32_t adf_needle = host.read_u32(host.chain("ki227").at(3) + rec::needle::callback);
  EXPECT_EQ(host.read_u32(host.chain("ki229").at(2) + rec::needle::callback), adf_needle);
  for (const auto& [function, names] : users) {
    if (function != adf_needle) EXPECT_EQ(names.size(), 1u) << std::hex << function;
  }
}

TEST_F(NavigationRecords, BitmapsAreBritishEnglish24Bit) {
  const struct {
    const char* name;
    int width, height;
  } bitmaps[] = {
      {"256", 252, 254}, {"262", 49, 49},   {"268", 206, 206}, {"272", 16, 184}, {"259", 13, 31},
      {"284", 27, 12},   {"265", 5, 143},   {"287", 143, 5},   {"294", 26, 23},  {"297", 23, 21},
      {"281", 145, 145}, {"300", 145, 145}, {"291", 145, 145}, {"303", 145, 145}, {"278", 20, 9},
      {"KI_FROM", 20, 9}, {"307", 49, 49},   {"310", 206, 206}, {"313", 14, 154},  {"326", 205, 205},
      {"327", 205, 205}, {"319", 18, 154},  {"323", 14, 154},  {"331", 14, 154},  {"316", 206, 206},
  };
  // The count catches a bitmap that is not listed, and the loop catches a listed one that is
  // absent. Names are strings because KI_FROM is not a number. The entries 278, KI_FROM and 327
  // occur in no row table, so this list cannot be derived from the rows.
  EXPECT_EQ(host.bitmaps().size(), std::size(bitmaps));
  for (const auto& b : bitmaps) {
    const auto bitmap = host.bitmap(b.name);
    // Stops before the optional is dereferenced below.
    ASSERT_TRUE(bitmap.has_value()) << b.name;
    // 2057 is 0x0809, the Windows language identifier for British English.
    EXPECT_EQ(bitmap->language, 2057) << b.name;
    EXPECT_EQ(bitmap->bits_per_pixel, 24) << b.name;
    EXPECT_EQ(bitmap->image.width, b.width) << b.name;
    EXPECT_EQ(bitmap->image.height, b.height) << b.name;
  }
}

}  // namespace
