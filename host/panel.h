#pragma once
// A panel: gauges of several modules placed on one picture, all playing one
// simulator (one variable store, one simulator's side), run frame by frame
// in the order they were placed. A module file placed twice is loaded once,
// so its gauges share the module's state, as in the simulator.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/image.h"
#include "host/panel_host.h"
#include "host/simulator.h"

namespace host {

class Panel {
 public:
  // A panel picture of that size, filled with the background colour.
  Panel(int width, int height, uint32_t background = 0);
  ~Panel();
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  // One gauge on the panel: which, where its top-left corner is, the size
  // it is drawn at, and its face's own size.
  struct Placed {
    PanelHost* host;
    std::string module;  // the file, as given to place()
    std::string gauge;
    int x = 0, y = 0, width = 0, height = 0;
    int face_width = 0, face_height = 0;
  };

  // Places a gauge of a module file with its top-left corner at (x, y),
  // drawn at width x height (0, 0: its face's own size, pixel for pixel;
  // another size: resampled). Loads the file unless a gauge of it is placed
  // already; throws HostError naming the file if it will not load or has no
  // such gauge, or if the size is not positive.
  const Placed& place(const std::string& module, const std::string& gauge, int x, int y, int width = 0,
                      int height = 0);
  const std::vector<Placed>& gauges() const { return placed_; }
  int width() const { return width_; }
  int height() const { return height_; }

  Simulator& simulator() { return simulator_; }

  // One frame of the panel: every gauge once, in the order placed (a gauge
  // placed twice once), each started the first time.
  void frame();
  // The panel's picture: the background, then each gauge at its place in
  // the order placed.
  Image render();
  // The gauge under panel pixel (x, y), the one placed last where faces
  // overlap; null if none.
  const Placed* gauge_at(int x, int y) const;
  // A click at panel pixel (x, y) goes to the gauge under it, at the face
  // pixel under it (scaled back on a gauge drawn at another size); the button then stays down for held_frames panel frames,
  // repeating on areas that repeat. False if no gauge or click area is there.
  bool click(int x, int y, int held_frames = 0);

 private:
  void ensure_started(Placed& placed);

  int width_, height_;
  uint32_t background_;
  Simulator simulator_;
  std::vector<std::unique_ptr<PanelHost>> hosts_;  // one per module file
  std::vector<Placed> placed_;
  std::vector<std::string> started_;  // "module\ngauge" of each gauge started
};

}  // namespace host
