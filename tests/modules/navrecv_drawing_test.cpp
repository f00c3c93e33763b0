// The navigation gauges as drawn: which letter of the compass card stands
// under the index or lubber mark, where the needles and bars point, when the
// readout and label texts show, and what the panel lights do to the
// picture. Probes, not whole-image comparisons.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "tests/support/module_records.h"

namespace {

bool ink(uint32_t colour) { return 0.299 * host::red(colour) + 0.587 * host::green(colour) + 0.114 * host::blue(colour) > 128; }

// Which cardinal letter of a compass card bitmap stands at the top of the
// card on the face. The card bitmap's centre (cx, cy) lies on face point
// (fx, fy); its letters stand between radii `inner` and `outer`. `stored`
// names the letters at the top, right, bottom and left of the bitmap as
// stored. The letter's window above the centre is compared, as ink or no
// ink, with the stored card turned by each quarter turn, allowing a shift of
// a few pixels for a card turned not quite a quarter; the closest wins.
char letter_at_top(const host::Image& face, const host::Image& card, int cx, int cy, int fx, int fy, int inner,
                   int outer, const char* stored) {
  const int half_width = 12, slack = 3;
  int best_errors = 1 << 30;
  char best = '?';
  for (int quarter = 0; quarter < 4; ++quarter) {
    for (int shift_y = -slack; shift_y <= slack; ++shift_y) {
      for (int shift_x = -slack; shift_x <= slack; ++shift_x) {
        int errors = 0;
        for (int dy = -outer; dy <= -inner; ++dy) {
          for (int dx = -half_width; dx <= half_width; ++dx) {
            // The card point that lands at (dx, dy) from the centre once the
            // card is turned clockwise by `quarter` quarter turns.
            int sx = dx, sy = dy;
            for (int q = 0; q < quarter; ++q) {
              const int t = sx;
              sx = sy;
              sy = -t;
            }
            const int bx = cx + sx, by = cy + sy;
            const bool card_ink = bx >= 0 && by >= 0 && bx < card.width && by < card.height && ink(card.at(bx, by));
            errors += card_ink != ink(face.at(fx + dx + shift_x, fy + dy + shift_y));
          }
        }
        if (errors < best_errors) {
          best_errors = errors;
          best = stored[(4 - quarter) % 4];  // the side that a quarter turn brings to the top
        }
      }
    }
  }
  return best;
}

// Compass card 268: letters between radii 88 and 102 around (102, 102).
char course_card_letter(const host::Image& face, const host::Image& card, int fx, int fy) {
  return letter_at_top(face, card, 102, 102, fx, fy, 88, 102, "ESWN");
}

class NavigationDrawing : public test::LoadedModule {
 protected:
  NavigationDrawing() : LoadedModule("navrecv") {}
  // A fresh module with the given variables, started, clicked at each of
  // `clicks` and run for `frames` frames.
  host::Image draw(const std::string& gauge, std::initializer_list<std::pair<uint32_t, double>> variables,
                   int frames = 1, const std::vector<std::pair<int, int>>& clicks = {}) {
    host.reload();
    for (const auto& [id, value] : variables) host.set_number(id, value);
    host.start(gauge);
    for (const auto& [x, y] : clicks) EXPECT_TRUE(host.click(gauge, x, y)) << "click at " << x << "," << y;
    for (int f = 0; f < frames; ++f) host.frame(gauge);
    return host.render(gauge);
  }
  host::Image bitmap(const char* name) { return host.bitmap(name)->image; }
};

TEST_F(NavigationDrawing, CourseCardsShowTheCourseUnderTheIndex) {
  const host::Image card = bitmap("268");
  const struct {
    const char* gauge;
    uint32_t course_var;
    double course;
    char letter;
  } cases[] = {
      {"ki204", 45, 0, 'N'}, {"ki204", 45, 90, 'E'}, {"ki204", 45, 180, 'S'}, {"ki204", 45, 270, 'W'},
      {"ki203", 54, 90, 'E'}, {"ki203", 54, 270, 'W'},
  };
  for (const auto& c : cases) {
    for (double lights : {0.0, 1.0}) {
      const host::Image face = draw(c.gauge, {{773, 1}, {619, lights}, {c.course_var, c.course}});
      EXPECT_EQ(course_card_letter(face, card, 126, 128), c.letter)
          << c.gauge << " course " << c.course << " lights " << lights;
    }
  }
}

TEST_F(NavigationDrawing, AdfCardSettingZeroShowsNorthUnderTheLubberMark) {
  const host::Image face = draw("ki227", {{773, 1}});
  EXPECT_EQ(course_card_letter(face, bitmap("268"), 126, 128), 'N');
  // Ninety clicks on the knob's left half: setting 270.
  for (int i = 0; i < 90; ++i) ASSERT_TRUE(host.click("ki227", 20, 220));
  host.frame("ki227");
  EXPECT_EQ(course_card_letter(host.render("ki227"), bitmap("268"), 126, 128), 'W') << "setting 270";
}

TEST_F(NavigationDrawing, RmiCardTurnsWithTheHeading) {
  const host::Image card = bitmap("326");
  for (const auto& [heading, letter] : {std::pair{0.0, 'N'}, {90.0, 'E'}, {180.0, 'S'}, {270.0, 'W'}}) {
    const host::Image face = draw("ki229", {{773, 1}, {81, heading}});
    EXPECT_EQ(letter_at_top(face, card, 102, 102, 125, 129, 70, 102, "NESW"), letter) << "heading " << heading;
  }
}

// Counts, along a ray from a needle's pivot, the pixels of the needle's colour.
int needle_pixels(const host::Image& face, int px, int py, double degrees_clockwise_from_up, uint32_t colour) {
  const double a = degrees_clockwise_from_up * M_PI / 180;
  int count = 0;
  for (int r = 25; r <= 60; r += 5) {
    const int x = int(std::lround(px + r * std::sin(a))), y = int(std::lround(py - r * std::cos(a)));
    count += face.at(x, y) == colour;
  }
  return count;
}

TEST_F(NavigationDrawing, RmiBearingNeedlePointsToTheStation) {
  const uint32_t green = host::rgb(0, 192, 0);
  const struct {
    double heading, radial_units;
    double points_to;  // degrees clockwise from up
  } cases[] = {
      {0, 0, 180},           // station south, heading north
      {0, 90 * 182, 270},    // station west
      {90, 32760, 270},      // station north, heading east: to the left
      {270, 90 * 182, 0},    // dead ahead
  };
  for (const auto& c : cases) {
    const host::Image face = draw("ki229", {{773, 1}, {81, c.heading}, {25, c.radial_units}});
    SCOPED_TRACE("heading " + std::to_string(c.heading) + " radial " + std::to_string(c.radial_units));
    EXPECT_GE(needle_pixels(face, 128, 129, c.points_to, green), 6);
    EXPECT_LE(needle_pixels(face, 128, 129, c.points_to + 90, green), 1);
    EXPECT_LE(needle_pixels(face, 128, 129, c.points_to - 90, green), 1);
  }
}

TEST_F(NavigationDrawing, AdfNeedleTurnsClockwiseByItsValue) {
  const uint32_t yellow = host::rgb(255, 231, 121);
  for (double angle : {0.0, 90.0, 225.0}) {
    const host::Image face = draw("ki227", {{773, 1}, {39, angle}});
    EXPECT_GE(needle_pixels(face, 125, 129, angle, yellow), 5) << angle;
    EXPECT_LE(needle_pixels(face, 125, 129, angle + 90, yellow), 1) << angle;
  }
}

TEST_F(NavigationDrawing, DeviationBarFollowsVariable40) {
  const host::Image bar = bitmap("265");
  const uint32_t colour = bar.at(2, 100);
  // The bar is 5 pixels wide at x = 125 plus 0.6 pixel per unit of variable 40.
  for (double deviation : {0.0, 50.0, -50.0}) {
    const host::Image face = draw("ki204", {{773, 1}, {40, deviation}});
    const int left = 125 + int(std::lround(deviation * 0.6));
    for (int row : {90, 170}) {
      EXPECT_EQ(face.at(left + 2, row), colour) << deviation << " row " << row;
      EXPECT_NE(face.at(left - 28, row), colour) << deviation << " row " << row;
      EXPECT_NE(face.at(left + 32, row), colour) << deviation << " row " << row;
    }
  }
}

// The glideslope bar (bitmap 287, 143 x 5, at 54,129) moves down 0.6 pixel
// per unit of variable 41 and never sideways, in either set. Its middle row
// is probed along its length, past both ends, and three rows above and
// below, where a bar one to three pixels off would show.
TEST_F(NavigationDrawing, GlideslopeBarFollowsVariable41) {
  const host::Image bar = bitmap("287");
  const int left = 54, right = left + bar.width - 1, middle = bar.height / 2;
  // Columns of the bitmap clear of the deviation bar, which crosses at x 125 to 129.
  const int columns[] = {0, 40, 100, bar.width - 1};
  for (double lights : {0.0, 1.0}) {
    for (double glideslope : {0.0, 50.0, -50.0, 15.0}) {
      SCOPED_TRACE(testing::Message() << "41 = " << glideslope << ", lights " << lights);
      const host::Image face = draw("ki204", {{773, 1}, {619, lights}, {41, glideslope}});
      const int row = 129 + middle + int(std::lround(glideslope * 0.6));
      for (int column : columns) {
        const uint32_t colour = bar.at(column, middle);
        EXPECT_EQ(face.at(left + column, row), colour) << "column " << column;
        EXPECT_NE(face.at(left + column, row - 3), colour) << "column " << column;
        EXPECT_NE(face.at(left + column, row + 3), colour) << "column " << column;
      }
      EXPECT_NE(face.at(left - 1, row), bar.at(0, middle)) << "left end";
      EXPECT_NE(face.at(right + 1, row), bar.at(bar.width - 1, middle)) << "right end";
    }
  }
}

// Pixels of white text drawn lit: every channel at 200 or more. White drawn
// dimmed (about 35 %) does not count.
int lit_text_pixels(const host::Image& face, int x, int y, int width, int height) {
  int count = 0;
  for (int py = y; py < y + height; ++py) {
    for (int px = x; px < x + width; ++px) {
      const uint32_t c = face.at(px, py);
      count += host::red(c) >= 200 && host::green(c) >= 200 && host::blue(c) >= 200;
    }
  }
  return count;
}

// The KI 204's course readout (box 60,143 50x30) and its TO and FR labels
// (boxes 160,74 and 160,172, 25x20) as drawn. The readout shows while
// switched on and powered, from whichever set the lighting picks; the
// labels shown are the luminous set's, which hold "TO" and "FR" after a
// powered day pass and blanks otherwise, whatever the TO/FROM state
// (variable 43). The label probes leave out the rows the TO triangle (from
// y 90) and the FROM triangle (to y 172) share with the label boxes.
TEST_F(NavigationDrawing, ReadoutAndLabelTextsAreDrawnInTheirBoxes) {
  const struct {
    double lights, power;
    bool readout_on;
    int to_from;
    double drawn_lights;  // panel lighting when the picture is drawn, after the pass
    bool readout_drawn, labels_drawn;
  } rows[] = {
      {0, 1, true, 1, 0, true, true},     // day pass
      {1, 1, true, 1, 1, true, false},    // luminous pass: blank labels
      {1, 1, true, 1, 0, true, false},    // drawn undimmed: the day labels, holding TO and FR, stay hidden
      {0, 1, false, 2, 0, false, true},   // readout off; labels with FROM indicated too
      {1, 1, false, 0, 1, false, false},
      {0, 0, true, 1, 0, false, false},   // no powered pass yet: blank readout and labels
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "lights " << row.lights << " then " << row.drawn_lights << ", power "
                                    << row.power << ", readout " << (row.readout_on ? "on" : "off") << ", 43 = "
                                    << row.to_from);
    std::vector<std::pair<int, int>> clicks;
    if (row.readout_on) clicks.emplace_back(85, 165);  // the readout switch
    host::Image face = draw("ki204", {{773, row.power}, {619, row.lights}, {45, 90}, {43, row.to_from}}, 1, clicks);
    if (row.drawn_lights != row.lights) {
      host.set_number(619, row.drawn_lights);
      face = host.render("ki204");
    }
    const int readout = lit_text_pixels(face, 60, 143, 50, 30);
    const int to_label = lit_text_pixels(face, 160, 74, 25, 16);
    const int fr_label = lit_text_pixels(face, 160, 173, 25, 19);
    if (row.readout_drawn) {
      EXPECT_GE(readout, 20);
    } else {
      EXPECT_EQ(readout, 0);
    }
    if (row.labels_drawn) {
      EXPECT_GE(to_label, 10);
      EXPECT_GE(fr_label, 10);
    } else {
      EXPECT_EQ(to_label, 0);
      EXPECT_EQ(fr_label, 0);
    }
  }
}

TEST_F(NavigationDrawing, NightShowsTheLuminousSetAndDimsTheRest) {
  const host::Image day = draw("ki204", {{773, 1}, {619, 0}, {45, 0}});
  const host::Image night = draw("ki204", {{773, 1}, {619, 1}, {45, 0}});
  // Each channel at about 35 %, give or take the rounding.
  auto dimmed = [](uint32_t day, uint32_t night) {
    for (int shift : {0, 8, 16}) {
      const int d = (day >> shift) & 0xFF, n = (night >> shift) & 0xFF;
      if (std::abs(n - d * 0.35) > 1) return false;
    }
    return true;
  };
  // The bezel belongs to no set and is not luminous: dimmed at night.
  for (auto [x, y] : {std::pair{3, 3}, {248, 250}, {126, 250}}) {
    EXPECT_TRUE(dimmed(day.at(x, y), night.at(x, y))) << x << "," << y << std::hex << " day " << day.at(x, y)
                                                      << " night " << night.at(x, y);
  }
  // The luminous card stands where the day card stood, at full brightness.
  int lit = 0;
  for (int y = 30; y < 70; ++y) {
    for (int x = 110; x < 142; ++x) lit += ink(day.at(x, y)) && night.at(x, y) == day.at(x, y);
  }
  EXPECT_GT(lit, 40);
}

}  // namespace

namespace {

// Pictures drawn one after another in one module, with the card, the needles
// and the bars moved between them, are the pictures a fresh module draws:
// nothing drawn for an earlier picture is used again once its element moved.
TEST_F(NavigationDrawing, APictureAfterAnotherIsThePictureDrawnAfresh) {
  const std::vector<std::vector<std::pair<uint32_t, double>>> states = {
      {{773, 1}, {45, 90}, {40, 20}, {41, -15}, {81, 90}, {25, 16380}, {39, 45}},
      {{773, 1}, {45, 300}, {40, -25}, {41, 10}, {81, 300}, {25, 32760}, {39, 330}},
      {{773, 1}, {45, 90}, {40, 20}, {41, -15}, {81, 90}, {25, 16380}, {39, 45}},
  };
  for (const char* gauge : {"ki204", "ki229"}) {
    SCOPED_TRACE(gauge);
    host.reload();
    host.start(gauge);
    for (const auto& state : states) {
      for (const auto& [id, value] : state) host.set_number(id, value);
      host.frame(gauge);
      const host::Image again = host.render(gauge);
      host::ModuleHost fresh;
      fresh.load(test::module_path("navrecv"));
      for (const auto& [id, value] : state) fresh.set_number(id, value);
      fresh.start(gauge);
      fresh.frame(gauge);
      EXPECT_TRUE(again.pixels == fresh.render(gauge).pixels) << "course " << state[1].second;
    }
  }
}

}  // namespace
