// The navigation module's records, read as raw bytes from the loaded module:
// linkage, each gauge's header, chain, tables, mouse list and failure list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "tests/module_records.h"

namespace {

// These are the raw numbers expected in the first word of an element record, so they are dictated
// by the module and cannot be renumbered here. The fixed uint32_t base gives them the width of
// that word.
enum Type : uint32_t { static_image = 0, needle = 1, string = 2, slider = 3, icon = 4, sprite = 6 };
// Tells check_gauge which four points a needle's table must hold, or, with no_table, that both the
// table address and the count must be zero.
enum Table { no_table, knob_table, card_table };

// One row per element; `callback` groups elements that share an element
// callback (0: none, same number: same function).
struct Row {
  // Helpers fill this struct by position, so the field order is part of their code. The fields
  // with defaults can be left out, and their zeros are then checked against the record like other
  // values.
  Type type;
  int32_t bitmap, x, y;
  uint32_t flags;
  bool fails;
  // Holds 0 for a needle whose source identifier must be zero, and also the rotation source for a
  // sprite.
  uint32_t variable;  // needles: source; sliders: the driven axis
  int callback;
  int32_t pivot_x = 0, pivot_y = 0, box_width = 0, box_height = 0, max_chars = 0;
  bool slides_y = false;
  Table table = no_table;
};

Row bezel() { return {static_image, 256, 0, 0, 0x3, false, 0, 0}; }
// The table is assigned afterwards because it is the last field; inside the braces, the box,
// character and slide fields would have to be written out first.
Row knob(int32_t bitmap, int cb) {
  Row row{needle, bitmap, 36, 222, 0x83, false, 61, cb, 25, 25};
  row.table = knob_table;
  return row;
}
// Both copies of a card share bitmap 268, position, pivot and source; the caller supplies only the
// flags and the callback group.
Row card(uint32_t flags, int cb) {
  Row row{needle, 268, 126, 128, flags, false, 61, cb, 102, 102};
  row.table = card_table;
  return row;
}
// A needle without a table, turned by its value in degrees.
Row pointer(int32_t bitmap, int x, int pivot_x, uint32_t flags, int cb) {
  return {needle, bitmap, x, 129, flags, false, 0, cb, pivot_x, 76};
}
// The readout flag switches three values together: box width 50 or 25, box height 30 or 20, and 3
// or 2 characters.
Row text(int x, int y, uint32_t flags, int cb, bool readout) {
  return {string, -1, x, y, flags, true, 0, cb, 0, 0, readout ? 50 : 25, readout ? 30 : 20, readout ? 3 : 2};
}
// Its callback group is 0, since rotation comes from variable 81 and not from a function. It
// expects a failure list, which gives the KI 229 the one that check_gauge reads.
Row compass_sprite(uint32_t flags) { return {sprite, 326, 23, 27, flags, true, 81, 0, 125, 129}; }
Row image(int32_t bitmap, int x, int y, uint32_t flags, bool fails) { return {icon, bitmap, x, y, flags, fails, 0, 0}; }
// The direction is kept apart from the variable because the record has separate x and y sources,
// and the unused one must be zero.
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

// Each set has ten elements, luminous from 2 and day from 12. In luminous rows the flag bit 0x4000
// is set and in day rows it is clear, as with 0x40004003 and 0x40000003 for the course index. The
// dot scale also changes its bitmap, from 303 to 291, while the bars and flags keep theirs.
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

class NavigationRecords : public test::LoadedModule {
 protected:
  NavigationRecords() : LoadedModule("navrecv") {}

  // Reads the records at fixed byte offsets from h for the header and from e for each element.
  // Fields up to offset 60 are common to the element types; what follows depends on the type.
  // Ranges given to zero_bytes exclude their end, as in 120 to 224, where the callback at 224 must
  // be non-zero. Callbacks, mouse functions and the gauge callback end up in gauge_functions. A
  // failed ASSERT leaves only this function, not the test that called it.
  void check_gauge(const std::string& name, const std::vector<Row>& rows) {
    SCOPED_TRACE(name);
    const uint32_t h = host.gauge_header(name);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(host.read_u32(h), 700u);
    EXPECT_EQ(host.read_string(host.read_u32(h + 4)), name);
    // Seven consecutive pointers from offset 12; the last, i = 6, is at 36, just before the zero
    // word at 40.
    for (int i = 0; i < 7; ++i) EXPECT_NE(host.read_u32(h + 12 + 4 * i), 0u);
    EXPECT_EQ(host.read_u32(h + 40), 0u);
    EXPECT_EQ(host.read_u32(h + 44), 38u);
    EXPECT_TRUE(test::zero_bytes(host, h, 48, 80));
    EXPECT_NE(host.read_u32(h + 84), 0u) << "gauge callback";
    EXPECT_TRUE(test::zero_bytes(host, h, 88, 120));

    const auto chain = host.chain(name);
    // Guards chain[i] and chain[i + 1] in the loop, which runs over the size of rows.
    ASSERT_EQ(chain.size(), rows.size());
    // Remembers the first failure list address; the check after the loop reads through it, so some
    // row must have fails set.
    uint32_t failures = 0;
    std::map<int, uint32_t> callbacks;
    std::set<uint32_t> tables;
    for (size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE("element " + std::to_string(i));
      const Row& row = rows[i];
      const uint32_t e = chain[i];
      EXPECT_EQ(host.read_u32(e), uint32_t(row.type));
      EXPECT_EQ(host.read_s32(e + 4), row.bitmap);
      EXPECT_EQ(host.read_s32(e + 8), row.x);
      EXPECT_EQ(host.read_s32(e + 12), row.y);
      EXPECT_EQ(host.read_s32(e + 24), row.pivot_x);
      EXPECT_EQ(host.read_s32(e + 28), row.pivot_y);
      // Each element points back to its own gauge's header, which ties the chain to the gauge it
      // was reached from.
      EXPECT_EQ(host.read_u32(e + 32), h);
      // Offset 40 leads to a small list holding the next element's address followed by a zero
      // word. At the end of the chain the pointer itself is null.
      const uint32_t next = host.read_u32(e + 40);
      if (i + 1 < rows.size()) {
        EXPECT_EQ(host.read_u32(next), chain[i + 1]);
        EXPECT_EQ(host.read_u32(next + 4), 0u);
      } else {
        EXPECT_EQ(next, 0u);
      }
      const uint32_t fail_list = host.read_u32(e + 44);
      EXPECT_EQ(fail_list != 0, row.fails);
      if (fail_list) {
        // Taken from the first failing element, which is element 3 in the KI 204; the later ones
        // must repeat the same address.
        if (!failures) failures = fail_list;
        EXPECT_EQ(fail_list, failures) << "one failure list per gauge";
      }
      EXPECT_EQ(host.read_u32(e + 48), row.flags);
      EXPECT_TRUE(test::zero_bytes(host, e, 52, 60));

      uint32_t callback = 0;
      switch (row.type) {
        case static_image:
          EXPECT_TRUE(test::zero_bytes(host, e, 60, 96));
          break;
        // From offset 60 the needle holds its source identifier, the table address at 112, the
        // point count at 116 and the callback at 224. The stretches between them must be zero up
        // to the end at 236.
        case needle: {
          EXPECT_EQ(host.read_u32(e + 60), row.variable);
          EXPECT_TRUE(test::zero_bytes(host, e, 64, 112));
          const uint32_t table = host.read_u32(e + 112);
          EXPECT_TRUE(test::zero_bytes(host, e, 120, 224));
          // Fetched ahead of the early break for needles without a table, because that break
          // leaves the switch and not the loop, and the group comparison follows.
          callback = host.read_u32(e + 224);
          EXPECT_TRUE(test::zero_bytes(host, e, 228, 236));
          if (row.table == no_table) {
            EXPECT_EQ(table, 0u);
            EXPECT_EQ(host.read_u32(e + 116), 0u);
            break;
          }
          EXPECT_TRUE(tables.insert(table).second) << "each needle has its own table";
          EXPECT_EQ(host.read_u32(e + 116), 4u);
          const int32_t (*points)[3] = row.table == knob_table ? knob_points : card_points;
          for (int p = 0; p < 4; ++p) {
            // A point takes 24 bytes: x at 0, y at 4, the value at 8 and a second double at 16.
            // Point 2 of the knob table starts at table + 48 and must read 41, 236, 180.0 and 0.0.
            EXPECT_EQ(host.read_s32(table + 24 * p), points[p][0]) << "point " << p;
            EXPECT_EQ(host.read_s32(table + 24 * p + 4), points[p][1]) << "point " << p;
            EXPECT_EQ(host.read_f64(table + 24 * p + 8), double(points[p][2])) << "point " << p;
            EXPECT_EQ(host.read_f64(table + 24 * p + 16), 0.0) << "point " << p;
          }
          break;
        }
        case string: {
          EXPECT_TRUE(test::zero_bytes(host, e, 60, 192)) << "three variables with identifier 0, host bytes";
          EXPECT_EQ(host.read_s32(e + 192), row.box_width);
          EXPECT_EQ(host.read_s32(e + 196), row.box_height);
          EXPECT_TRUE(test::zero_bytes(host, e, 200, 208));
          EXPECT_EQ(host.read_u32(e + 208), 0x00FFFFFFu);
          EXPECT_EQ(host.read_u32(e + 212), 0x00000000u);
          EXPECT_EQ(host.read_u32(e + 216), 0x0000FFFFu);
          EXPECT_TRUE(test::zero_bytes(host, e, 220, 248));
          // The name field runs from 248 to 279. Its first six bytes are compared with the NUL
          // included, hence the explicit length, and the zero check continues at 248 + 6 = 254.
          const auto font = host.read_bytes(e + 248, 32);
          EXPECT_EQ(std::string(font.begin(), font.begin() + 6), std::string("ARIAL\0", 6));
          EXPECT_TRUE(test::zero_bytes(host, e, 254, 280)) << "NUL-padded face name";
          EXPECT_EQ(host.read_u32(e + 280), 400u);
          EXPECT_EQ(host.read_u32(e + 284), 1u);
          EXPECT_EQ(host.read_u32(e + 288), 0x25u);
          EXPECT_EQ(host.read_u32(e + 292), uint32_t(row.max_chars));
          EXPECT_TRUE(test::zero_bytes(host, e, 296, 312));
          callback = host.read_u32(e + 312);
          break;
        }
        case slider:
          // The y half repeats the x half 44 bytes further on: sources at 60 and 104, callbacks at
          // 88 and 132, scales at 92 and 136. For the glideslope bar, 60 must hold 0 and 104 must
          // hold 41.
          EXPECT_EQ(host.read_u32(e + 60), row.slides_y ? 0u : row.variable);
          EXPECT_EQ(host.read_u32(e + 88), 0u);
          EXPECT_EQ(host.read_f64(e + 92), row.slides_y ? 0.0 : 0.6);
          EXPECT_EQ(host.read_u32(e + 104), row.slides_y ? row.variable : 0u);
          EXPECT_EQ(host.read_u32(e + 132), 0u);
          EXPECT_EQ(host.read_f64(e + 136), row.slides_y ? 0.6 : 0.0);
          EXPECT_TRUE(test::zero_bytes(host, e, 144, 192));
          break;
        case sprite:
          EXPECT_TRUE(test::zero_bytes(host, e, 60, 140)) << "x and y: no variable, no callback, scale 0";
          // The two position axes fill 60 to 139 and must be empty. The rotation source follows at
          // 140 and its scale at 172, an offset that is not a multiple of eight, so a struct with
          // eight-byte alignment would not line up with this record.
          EXPECT_EQ(host.read_u32(e + 140), row.variable);
          EXPECT_TRUE(test::zero_bytes(host, e, 144, 172));
          EXPECT_EQ(host.read_f64(e + 172), 1.0);
          EXPECT_EQ(host.read_f32(e + 180), 1.0f);
          EXPECT_EQ(host.read_f32(e + 184), 1.0f);
          EXPECT_TRUE(test::zero_bytes(host, e, 188, 352));
          break;
        case icon:
          EXPECT_TRUE(test::zero_bytes(host, e, 60, 112));
          // Exactly one picture per icon; the zeros before it show that no source is set.
          EXPECT_EQ(host.read_u32(e + 112), 1u);
          EXPECT_TRUE(test::zero_bytes(host, e, 116, 136));
          break;
      }
      // Needle and string rows have a group number here; the other types leave callback at zero
      // and are skipped.
      if (row.callback) {
        EXPECT_NE(callback, 0u);
        auto [it, added] = callbacks.emplace(row.callback, callback);
        EXPECT_EQ(it->second, callback) << "callback group " << row.callback;
      }
    }
    // Rows of one group agree by now, so comparing the sizes shows whether two different groups
    // ended up with the same function.
    std::set<uint32_t> distinct;
    for (const auto& [group, function] : callbacks) distinct.insert(function);
    EXPECT_EQ(distinct.size(), callbacks.size()) << "each callback group has its own function";

    // Records are three words, 12 bytes each. The second, at failures + 12, must be all zero and
    // ends the list.
    const uint32_t expected_failures[][3] = {{13, 1, 0}, {0, 0, 0}};
    for (int r = 0; r < 2; ++r) {
      for (int f = 0; f < 3; ++f) EXPECT_EQ(host.read_u32(failures + 12 * r + 4 * f), expected_failures[r][f]);
    }

    const uint32_t mouse = host.read_u32(h + 80);
    // The first column runs 1, then 2 for each clickable area, then 3 and 0 to close the list. The
    // closing entries also carry cursor -1 and must have no function.
    const int32_t knob_rects[6][8] = {
        // kind x    y   w   h  cursor  flags        function?
        {1, 0, 0, 0, 0, -1, 0, 0},
        {2, 13, 200, 23, 44, 2, 0x20200000, 1},
        {2, 37, 200, 23, 44, 1, 0x20200000, 1},
        {2, 68, 150, 38, 30, 5, 0x20000000, 1},
        {3, 0, 0, 0, 0, -1, 0, 0},
        {0, 0, 0, 0, 0, -1, 0, 0},
    };
    const int32_t no_click_rects[3][8] = {{1, 0, 0, 0, 0, -1, 0, 0}, {3, 0, 0, 0, 0, -1, 0, 0}, {0, 0, 0, 0, 0, -1, 0, 0}};
    // Decides between the two mouse lists by row 1, so a gauge with a knob must keep it directly
    // after the bezel.
    const bool knob = rows[1].table == knob_table;
    const int count = knob ? 6 : 3;
    // The conditional turns both arrays into a pointer to eight-column rows, so the number of rows
    // has to come from count.
    const auto rects = knob ? knob_rects : no_click_rects;
    std::set<uint32_t> functions;
    for (int r = 0; r < count; ++r) {
      // Entries are 44 bytes apart: eleven words, with the cursor at 20, the flags at 28 and the
      // function at 36. The third entry, r = 2, starts at mouse + 88.
      const uint32_t rect = mouse + 44 * r;
      SCOPED_TRACE("mouse rectangle " + std::to_string(r + 1));
      for (int f = 0; f < 5; ++f) EXPECT_EQ(host.read_s32(rect + 4 * f), rects[r][f]) << "field " << f;
      EXPECT_EQ(host.read_s32(rect + 20), rects[r][5]);
      EXPECT_EQ(host.read_u32(rect + 24), 0u);
      EXPECT_EQ(host.read_u32(rect + 28), uint32_t(rects[r][6]));
      EXPECT_EQ(host.read_u32(rect + 32), 0u);
      EXPECT_EQ(host.read_u32(rect + 36) != 0, rects[r][7] == 1);
      if (rects[r][7]) functions.insert(host.read_u32(rect + 36));
      EXPECT_EQ(host.read_u32(rect + 40), 0u);
    }
    // A gauge with a knob needs three different mouse functions, one per clickable area; the KI
    // 229 must have none.
    EXPECT_EQ(functions.size(), knob ? 3u : 0u);
    gauge_functions.insert(functions.begin(), functions.end());
    for (const auto& [group, function] : callbacks) gauge_functions.insert(function);
    gauge_functions.insert(host.read_u32(h + 84));
  }

  // Columns are x, y and degrees, stored as integers and converted to double for the comparison.
  // As static constexpr members they are implicitly inline in C++17, so taking their address needs
  // no separate definition.
  static constexpr int32_t knob_points[4][3] = {{41, 198, 0}, {60, 218, 90}, {41, 236, 180}, {27, 216, 270}};
  // Starts at 270 degrees and falls by 90 per point, whereas the knob's values rise from 0;
  // sorting the rows would break the comparison by index.
  static constexpr int32_t card_points[4][3] = {{7, 125, 270}, {127, 0, 180}, {250, 125, 90}, {126, 243, 0}};
  // Accumulates over calls to check_gauge within a test, which is why the sharing test empties it
  // before each gauge.
  std::set<uint32_t> gauge_functions;
};

TEST_F(NavigationRecords, ModuleExportsAndLinkage) {
  auto exports = host.export_names();
  std::sort(exports.begin(), exports.end());
  EXPECT_EQ(exports, (std::vector<std::string>{"ImportTable", "Linkage"}));
  const uint32_t linkage = host.export_address("Linkage");
  EXPECT_EQ(host.read_u32(linkage), 0x13u);
  EXPECT_TRUE(test::zero_bytes(host, linkage, 12, 24));
  EXPECT_EQ(host.gauge_names(), (std::vector<std::string>{"ki204", "ki203", "ki227", "ki229"}));
  const char* names[] = {"ki204", "ki203", "ki227", "ki229"};
  // The header pointers start at offset 24 in the order of names, so ki229, g = 3, is at 24 + 12 =
  // 36. The zero word at 40 right after it ends the table.
  for (int g = 0; g < 4; ++g) EXPECT_EQ(host.read_u32(linkage + 24 + 4 * g), host.gauge_header(names[g]));
  EXPECT_EQ(host.read_u32(linkage + 40), 0u);
  EXPECT_EQ(host.version_strings()["FileDescription"], "Navigation Receiver Gauges");
  EXPECT_EQ(host.file_version(), (std::vector<uint16_t>{1, 0, 0, 0}));
}

TEST_F(NavigationRecords, Ki204) { check_gauge("ki204", ki204_rows); }
TEST_F(NavigationRecords, Ki203) { check_gauge("ki203", ki203_rows); }
TEST_F(NavigationRecords, Ki227) { check_gauge("ki227", ki227_rows); }
TEST_F(NavigationRecords, Ki229) { check_gauge("ki229", ki229_rows); }

// Each gauge has its own entry points, except the ADF needle callback that the
// KI 227 and the KI 229 share.
TEST_F(NavigationRecords, GaugesShareOnlyTheAdfNeedleCallback) {
  // A set of names per address, so a function used several times within one gauge still counts
  // that gauge once.
  std::map<uint32_t, std::set<std::string>> users;
  const std::pair<const char*, const std::vector<Row>*> gauges[] = {
      {"ki204", &ki204_rows}, {"ki203", &ki203_rows}, {"ki227", &ki227_rows}, {"ki229", &ki229_rows}};
  for (const auto& [name, rows] : gauges) {
    // Leftover addresses would otherwise be recorded under the next gauge's name too.
    gauge_functions.clear();
    check_gauge(name, *rows);
    for (uint32_t function : gauge_functions) users[function].insert(name);
  }
  // Offset 224 is the needle callback. Elements 3 and 2 are the luminous ADF needles; their day
  // copies are tied to them by callback group 2 in each table.
  const uint32_t adf_needle = host.read_u32(host.chain("ki227").at(3) + 224);
  EXPECT_EQ(host.read_u32(host.chain("ki229").at(2) + 224), adf_needle);
  for (const auto& [function, names] : users) {
    // Every other collected address may belong to a single gauge only, so two gauges that use one
    // card or mouse function fail here, with the address printed in hexadecimal.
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
  // Together with the lookup by name this makes the list exact: 25 entries, none missing and none
  // extra.
  EXPECT_EQ(host.bitmaps().size(), std::size(bitmaps));
  for (const auto& b : bitmaps) {
    const auto bitmap = host.bitmap(b.name);
    // The fields below are read through the optional, so an absent bitmap has to end the test
    // first.
    ASSERT_TRUE(bitmap.has_value()) << b.name;
    EXPECT_EQ(bitmap->language, 2057) << b.name;
    EXPECT_EQ(bitmap->bits_per_pixel, 24) << b.name;
    EXPECT_EQ(bitmap->image.width, b.width) << b.name;
    EXPECT_EQ(bitmap->image.height, b.height) << b.name;
  }
}

}  // namespace
