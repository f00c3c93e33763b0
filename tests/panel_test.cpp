// A panel of gauges from both modules: one picture with each gauge drawn at
// its place exactly as alone, one simulator for all, clicks routed to the
// gauge under them at its own face pixel, a module file loaded once.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/host_error.h"
#include "host/panel.h"
#include "host/scale.h"
#include "tests/module_records.h"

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

// A gauge drawn at another size is its own picture resampled, in its place;
// a click on it lands on the face pixel under the panel pixel.
TEST(Panel, AScaledGaugeIsItsPictureResampledAndTakesClicksAtItsFacePixel) {
  host::Panel panel(300, 200, background);
  panel.simulator().variables().set_number(773, 1);
  panel.simulator().variables().set_number(45, 90);
  const host::Panel::Placed& ki204 = panel.place(test::module_path("navrecv"), "ki204", 150, 40, 126, 127);
  EXPECT_EQ(std::pair(ki204.face_width, ki204.face_height), std::pair(252, 254));
  panel.frame();
  const host::Image picture = panel.render();
  const host::Image own = host::scaled(ki204.host->render("ki204"), 126, 127);
  int differing = 0;
  for (int y = 0; y < 127; ++y)
    for (int x = 0; x < 126; ++x) differing += picture.at(150 + x, 40 + y) != own.at(x, y);
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(picture.at(149, 40), background);
  // The knob's right half is at 48, 220 on the face: 24, 110 at half size.
  ASSERT_TRUE(panel.click(150 + 24, 40 + 110));
  EXPECT_EQ(ki204.host->key_events(), (std::vector<host::KeyEvent>{{65716, 91}}));
  EXPECT_THROW(panel.place(test::module_path("navrecv"), "ki203", 0, 0, 100, 0), host::HostError);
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

}  // namespace
