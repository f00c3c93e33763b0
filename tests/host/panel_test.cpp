// A panel of gauges from both modules: one picture with each gauge drawn at
// its place exactly as alone, one simulator for all, clicks routed to the
// gauge under them at its own face pixel, a module file loaded once.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include "host/base/host_error.h"
#include "host/panel/panel.h"
#include "host/steps/step_language.h"
#include "host/draw/scale.h"
#include "tests/support/module_records.h"
#include "tests/support/picture_difference.h"

namespace {

constexpr uint32_t background = 0x1C1C1C;

// The variables of a powered flight by day, set once for the whole panel.
const std::pair<uint32_t, double> flight[] = {{773, 1}, {45, 90}, {81, 90}, {25, 32760}, {39, 45}, {352, 4366}};

class PanelOfThree : public ::testing::Test {
 protected:
  PanelOfThree() : panel(790, 270, background) {
    // Offsets large enough that a click not moved to the face misses the knob.
    panel.place(test::module_path("navrecv"), "ki204", 30, 8);
    panel.place(test::module_path("navrecv"), "ki229", 290, 8);
    panel.place(test::module_path("ampmeter"), "ampmeter", 550, 40);
    for (const auto& [id, value] : flight) panel.simulator().variables().set_number(id, value);
  }
  host::Panel panel;
};

TEST_F(PanelOfThree, EachGaugeIsDrawnAtItsPlaceAsItIsAlone) {
  panel.frame();
  const host::Image picture = panel.render();
  std::vector<bool> covered(size_t(picture.width) * picture.height, false);
  for (const host::Panel::Placed& p : panel.gauges()) {
    SCOPED_TRACE(p.gauge);
    host::ModuleHost alone;
    alone.load(p.module);
    for (const auto& [id, value] : flight) alone.set_number(id, value);
    alone.start(p.gauge);
    alone.frame(p.gauge);
    const host::Image own = alone.render(p.gauge);
    ASSERT_EQ(std::pair(own.width, own.height), std::pair(p.width, p.height));
    int differing = 0;
    for (int y = 0; y < own.height; ++y)
      for (int x = 0; x < own.width; ++x) {
        differing += picture.at(p.x + x, p.y + y) != own.at(x, y);
        covered[size_t(p.y + y) * picture.width + p.x + x] = true;
      }
    EXPECT_EQ(differing, 0);
  }
  for (size_t i = 0; i < covered.size(); ++i)
    if (!covered[i]) ASSERT_EQ(picture.pixels[i], background) << "pixel " << i % picture.width << "," << i / picture.width;
}

TEST_F(PanelOfThree, OneSimulatorAndOneLoadOfAModuleFile) {
  const auto& gauges = panel.gauges();
  EXPECT_EQ(gauges[0].host, gauges[1].host) << "navrecv.gau placed twice is loaded once";
  EXPECT_NE(gauges[0].host, gauges[2].host);
  for (const host::Panel::Placed& p : gauges) EXPECT_EQ(&p.host->simulator(), &panel.simulator()) << p.gauge;
}

TEST_F(PanelOfThree, AClickGoesToTheGaugeUnderItAtItsOwnPixel) {
  panel.frame();
  const host::Panel::Placed& ki204 = panel.gauges()[0];
  // The KI 204's knob, right half (48, 220 on its face), held to its first repeat.
  ASSERT_TRUE(panel.click(ki204.x + 48, ki204.y + 220, host::click_repeat_delay_frames));
  EXPECT_EQ(ki204.host->key_events(), (std::vector<host::KeyEvent>{{65716, 91}, {65716, 92}}));
  EXPECT_EQ(panel.simulator().variables().number(45), 92) << "the simulator took the course, for every gauge";
  EXPECT_EQ(panel.gauge_at(ki204.x, ki204.y), &ki204);
  EXPECT_EQ(panel.gauge_at(ki204.x - 1, ki204.y), nullptr);
  EXPECT_FALSE(panel.click(2, 2)) << "the background takes no click";
  EXPECT_FALSE(panel.click(panel.gauges()[2].x + 10, panel.gauges()[2].y + 10)) << "the ammeter has no click area";
}

// A gauge shown at another size is drawn at that size from its bitmaps
// (resampled once, needles turned at that size), not its own picture
// resampled; it stays close to that resampled picture: a mean channel
// difference under 4.5, and under 15 % of pixels more than 8 off in some
// channel. The differences are at the edges of thin shapes: a card turned
// at the size is sampled from its bitmap resampled first, where the
// picture resampled after the turn was sampled at 3 x 3 points of each face
// pixel; shapes land to an eighth of a pixel; text is set at the size.
// (Today's pictures are within a mean of 3.8 and 13 %; a gauge one pixel
// out of place goes past the bounds in most of these cases.) Day and night, reduced and enlarged,
// at places and at scales of the whole panel.
TEST(Panel, AScaledGaugeIsDrawnAtItsSizeCloseToItsPictureResampled) {
  const std::vector<std::vector<std::pair<uint32_t, double>>> states = {
      {{773, 1}, {619, 0}, {45, 90}, {81, 90}, {25, 32760}, {39, 45}, {40, 20}, {41, -15}, {352, 4366}},
      {{773, 1}, {619, 1}, {45, 300}, {81, 300}, {25, 16380}, {39, 330}, {40, -25}, {352, 117882}},
  };
  struct View {
    int width, height;  // the place's size (0: the face's own)
    double scale;       // of the whole panel
  };
  const View views[] = {{168, 169, 1}, {126, 127, 1}, {0, 0, 1.5}, {0, 0, 2.37}, {168, 169, 3}};
  for (const auto& state : states)
    for (const View& view : views)
      for (const char* gauge : {"ki204", "ki229", "ki227", "ampmeter"}) {
        const std::string module = std::string(gauge) == "ampmeter" ? "ampmeter" : "navrecv";
        SCOPED_TRACE(std::string(gauge) + " at " + std::to_string(view.width) + " x " + std::to_string(view.height) +
                     ", scale " + std::to_string(view.scale) + (state[1].second ? ", night" : ", day"));
        host::Panel panel(420, 420, background);
        for (const auto& [id, value] : state) panel.simulator().variables().set_number(id, value);
        const host::Panel::Placed& placed =
            panel.place(test::module_path(module), gauge, 7, 5, view.width, view.height);
        panel.frame();
        const host::Image picture = panel.render(view.scale);
        const host::Panel::Shown at = host::Panel::shown(placed, view.scale);
        const host::Image want = host::scaled(panel.render(gauge), at.width, at.height);
        const test::Difference d = test::difference(picture, at.x, at.y, want);
        EXPECT_LT(d.mean, test::scaled_mean_at_most) << "most " << d.most << ", over 8: " << d.share_over_8;
        EXPECT_LT(d.share_over_8, test::scaled_share_over_8_at_most) << "most " << d.most << ", mean " << d.mean;
      }
}

// A panel picture after another is the picture a fresh panel draws: a
// gauge that drew nothing new is not copied in again, unless a gauge that
// did covers part of it. Overlapping gauges, at two scales, with the one
// beneath changing, then the one on top, then neither.
TEST(Panel, APictureAfterAnotherIsThePictureDrawnAfresh) {
  const std::vector<std::vector<std::pair<uint32_t, double>>> states = {
      {{773, 1}, {45, 90}, {39, 45}}, {{773, 1}, {45, 200}, {39, 45}}, {{773, 1}, {45, 200}, {39, 300}},
      {{773, 1}, {45, 200}, {39, 300}}};
  auto place = [](host::Panel& panel) {
    panel.place(test::module_path("navrecv"), "ki204", 0, 0, 168, 169);
    panel.place(test::module_path("navrecv"), "ki227", 120, 60, 168, 169);
  };
  host::Panel panel(300, 240, background);
  place(panel);
  for (const auto& state : states)
    for (const double scale : {1.0, 2.0}) {
      for (const auto& [id, value] : state) panel.simulator().variables().set_number(id, value);
      panel.frame();
      const host::Image again = panel.render(scale);
      host::Panel fresh(300, 240, background);
      place(fresh);
      for (const auto& [id, value] : state) fresh.simulator().variables().set_number(id, value);
      fresh.frame();
      EXPECT_TRUE(again.pixels == fresh.render(scale).pixels) << "course " << state[1].second << ", ADF "
                                                               << state[2].second << ", scale " << scale;
    }
}

// A click on a gauge shown at another size lands on the face pixel under
// the picture's pixel, at the panel's own scale and at others.
TEST(Panel, AClickOnAScaledGaugeLandsOnItsFacePixel) {
  host::Panel panel(300, 200, background);
  panel.simulator().variables().set_number(773, 1);
  panel.simulator().variables().set_number(45, 90);
  const host::Panel::Placed& ki204 = panel.place(test::module_path("navrecv"), "ki204", 150, 40, 126, 127);
  EXPECT_EQ(std::pair(ki204.face_width, ki204.face_height), std::pair(252, 254));
  panel.frame();
  EXPECT_EQ(panel.render().at(149, 40), background);
  // The knob's right half is at 48, 220 on the face: 24, 110 at half size,
  // 36, 166 at half size times 1.5 (the place's corner at 225, 60, its
  // size 189 x 191).
  EXPECT_EQ(host::Panel::face_point(ki204, 150 + 24, 40 + 110), std::pair(48, 220));
  EXPECT_EQ(host::Panel::face_point(ki204, 225 + 36, 60 + 166, 1.5), std::pair(48, 220));
  EXPECT_EQ(panel.gauge_at(225, 60, 1.5), &ki204);
  EXPECT_EQ(panel.gauge_at(224, 60, 1.5), nullptr);
  ASSERT_TRUE(panel.click(150 + 24, 40 + 110));
  ASSERT_TRUE(panel.click(225 + 36, 60 + 166, 0, 1.5));
  EXPECT_EQ(ki204.host->key_events(), (std::vector<host::KeyEvent>{{65716, 91}, {65716, 92}}));
  EXPECT_THROW(panel.place(test::module_path("navrecv"), "ki203", 0, 0, 100, 0), host::HostError);
  EXPECT_THROW((void)panel.render(0.0), host::HostError);
}

// The page is told where each click area lies on the panel and where to
// click its middle; from there a click comes back to that area, at the
// gauge's own size and at others, and the face's corners span the place.
TEST(Panel, AFacePointAndThePanelPixelOverItAreOneMapping) {
  for (const auto& [width, height] : {std::pair{0, 0}, {126, 127}, {189, 191}, {100, 250}}) {
    SCOPED_TRACE(testing::Message() << "drawn at " << width << " x " << height);
    host::Panel panel(300, 300, background);
    const host::Panel::Placed& ki204 = panel.place(test::module_path("navrecv"), "ki204", 30, 8, width, height);
    EXPECT_EQ(host::Panel::panel_point(ki204, 0, 0), std::pair(30.0, 8.0));
    EXPECT_EQ(host::Panel::panel_point(ki204, ki204.face_width, ki204.face_height),
              std::pair(double(30 + ki204.width), double(8 + ki204.height)));
    const std::vector<host::ClickArea> areas = ki204.host->click_areas("ki204");
    ASSERT_FALSE(areas.empty());
    for (const host::ClickArea& a : areas) {
      SCOPED_TRACE(testing::Message() << "area at " << a.x << "," << a.y);
      const auto [x, y] = host::Panel::panel_pixel(ki204, a.x + a.width / 2.0, a.y + a.height / 2.0);
      ASSERT_EQ(panel.gauge_at(int(x), int(y)), &ki204);
      const auto [face_x, face_y] = host::Panel::face_point(ki204, int(x), int(y));
      const std::optional<host::ClickArea> hit = ki204.host->click_area_at("ki204", face_x, face_y);
      ASSERT_TRUE(hit);
      EXPECT_EQ(std::tuple(hit->x, hit->y, hit->width, hit->height), std::tuple(a.x, a.y, a.width, a.height));
    }
  }
}

// Gauges drawn over a picture (a live bench's, with a module stopped): each
// gauge taken drawn as render draws it, the others standing as the picture
// has them, whatever changed since.
TEST(Panel, GaugesDrawnOverAPictureLeaveTheOthersAsThePictureHasThem) {
  for (const double scale : {1.0, 1.5}) {
    SCOPED_TRACE(testing::Message() << "at scale " << scale);
    host::Panel panel(480, 300, background);
    panel.place(test::module_path("navrecv"), "ki204", 5, 5, 168, 169);
    const host::Panel::Placed& ampmeter = panel.place(test::module_path("ampmeter"), "ampmeter", 250, 40);
    for (const auto& [id, value] : flight) panel.simulator().variables().set_number(id, value);
    panel.frame();
    const host::Image before = panel.render(scale);
    panel.simulator().variables().set_number(45, 200);
    panel.simulator().variables().set_number(352, 40000);
    panel.frame();
    const host::Image now = panel.render(scale);
    const host::Image over = panel.render_over(
        before, scale, [](const host::Panel::Placed& p) { return p.gauge != "ampmeter"; },
        [](const host::Panel::Placed& p, const host::HostError& e) { ADD_FAILURE() << p.gauge << ": " << e.what(); });
    ASSERT_EQ(std::pair(over.width, over.height), std::pair(now.width, now.height));
    const host::Rect standing = host::Panel::shown(ampmeter, scale);
    size_t ki204_moved = 0, ammeter_moved = 0;
    for (int y = 0; y < now.height; ++y)
      for (int x = 0; x < now.width; ++x) {
        const bool stands = standing.contains(x, y);
        ASSERT_EQ(over.at(x, y), stands ? before.at(x, y) : now.at(x, y)) << x << "," << y;
        (stands ? ammeter_moved : ki204_moved) += before.at(x, y) != now.at(x, y);
      }
    EXPECT_GT(ki204_moved, 100u) << "the course did not turn the card";
    EXPECT_GT(ammeter_moved, 100u) << "the current did not move the needle";
  }
}

// Resampling keeps the picture where the size stays, and a plain colour
// plain at any size.
TEST(Scale, TheSameSizeIsTheSamePictureAndAPlainColourStaysPlain) {
  host::Image picture(7, 5);
  for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = uint32_t(i * 0x030507);
  EXPECT_EQ(host::scaled(picture, 7, 5).pixels, picture.pixels);
  for (const auto& [w, h] : {std::pair{3, 2}, {20, 13}, {1, 1}}) {
    const host::Image plain = host::scaled(host::Image(9, 6, 0x336699), w, h);
    ASSERT_EQ(std::pair(plain.width, plain.height), std::pair(w, h));
    for (uint32_t p : plain.pixels)
      ASSERT_TRUE(std::abs(int(host::red(p)) - 0x33) <= 1 && std::abs(int(host::green(p)) - 0x66) <= 1 &&
                  std::abs(int(host::blue(p)) - 0x99) <= 1)
          << w << "x" << h << ": " << std::hex << p;
  }
}

// Gauges at their faces' own size are drawn pixel for pixel as they were
// before gauges could be drawn at other sizes (the previews depend on it):
// the pictures of a panel of every gauge at its own size, by day, by night
// and at angles between whole degrees, hashed (64-bit FNV-1a of the pixels).
TEST(Panel, GaugesAtTheirOwnSizeAreDrawnAsBefore) {
  const struct {
    std::vector<std::pair<uint32_t, double>> state;
    uint64_t hash;
  } cases[] = {
      {{{773, 1}, {45, 90}, {81, 90}, {25, 32760}, {39, 45}, {352, 4366}, {40, 20}, {41, -15}}, 12517982052779358139u},
      {{{773, 1}, {619, 1}, {45, 300}, {81, 300}, {25, 16380}, {39, 330}, {352, 117882}}, 6356041199419445028u},
      {{{773, 1}, {45, 123.4}, {54, 271.9}, {81, 77.7}, {25, 5000}, {39, 211.1}, {352, 50000}, {50, -33}}, 10175645569821581661u},
      {{{773, 0}, {45, 45}, {81, 210}, {39, 120}}, 17190619614089883213u},
  };
  for (const auto& c : cases) {
    host::Panel panel(1100, 560, background);
    panel.place(test::module_path("navrecv"), "ki204", 5, 5);
    panel.place(test::module_path("navrecv"), "ki203", 270, 5);
    panel.place(test::module_path("navrecv"), "ki229", 540, 5);
    panel.place(test::module_path("navrecv"), "ki227", 5, 280);
    panel.place(test::module_path("ampmeter"), "ampmeter", 300, 280);
    for (const auto& [id, value] : c.state) panel.simulator().variables().set_number(id, value);
    panel.frame();
    uint64_t hash = 0xcbf29ce484222325u;
    for (const uint32_t p : panel.render().pixels)
      for (int shift : {0, 8, 16, 24}) hash = (hash ^ ((p >> shift) & 0xFF)) * 0x100000001b3u;
    EXPECT_EQ(hash, c.hash) << "course " << c.state[1].second;
  }
}

TEST(Panel, AGaugeOrAModuleThatIsNotThereIsNamed) {
  host::Panel panel(100, 100);
  try {
    panel.place(test::module_path("navrecv"), "ki999", 0, 0);
    ADD_FAILURE() << "no error";
  } catch (const host::HostError& e) {
    EXPECT_NE(std::string(e.what()).find("navrecv.gau: no gauge \"ki999\""), std::string::npos) << e.what();
  }
  try {
    panel.place("/nonexistent/missing.gau", "ki204", 0, 0);
    ADD_FAILURE() << "no error";
  } catch (const host::HostError& e) {
    EXPECT_NE(std::string(e.what()).find("missing.gau"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(panel.gauges().empty());
}

// A name that names no gauge gets one line wherever it is looked up: what
// was looked in, and the names there, in list order.
TEST(Panel, AGaugeNameThatNamesNoneIsOneLineWithTheNamesThere) {
  const std::string navrecv = test::module_path("navrecv"), ampmeter = test::module_path("ampmeter");
  host::Panel panel(600, 300);
  panel.place(navrecv, "ki204", 0, 0);
  panel.place(ampmeter, "ampmeter", 260, 0);
  host::ModuleHost alone;
  alone.load(navrecv);
  const struct {
    const char* where;
    std::function<void()> look_up;
    std::string line;
  } cases[] = {
      {"a module's gauge", [&] { alone.start("ki999"); },
       navrecv + ": no gauge \"ki999\" (it has: ki204 ki203 ki227 ki229)"},
      {"a gauge placed", [&] { panel.place(ampmeter, "ki204", 0, 0); },
       ampmeter + ": no gauge \"ki204\" (it has: ampmeter)"},
      {"a gauge of the panel", [&] { (void)panel.gauge("ki203"); },
       "no gauge \"ki203\" on the panel (it has: ki204 ampmeter)"},
      {"a steps file's gauge", [&] { host::check_gauges({host::Step::frame("ki203")}, "f.steps", {"ki204", "ampmeter"}); },
       "f.steps: no gauge \"ki203\" (there are: ki204 ampmeter)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    try {
      c.look_up();
      ADD_FAILURE() << "no error";
    } catch (const host::HostError& e) {
      EXPECT_EQ(std::string(e.what()), c.line);
    }
  }
}

}  // namespace
