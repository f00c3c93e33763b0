#pragma once
// A panel: gauges of several modules placed on one picture, all playing one
// simulator (one variable store, one simulator's side), run frame by frame
// in the order they were placed. A module file placed twice is loaded once,
// so its gauges share the module's state, as in the simulator.
//
// A gauge is named on the panel by its own name (ki204, ampmeter), so two
// modules may not both place a gauge of one name. A step runner
// (host/steps/step_runner.h) starts the gauges a command drives before its first
// step that runs a gauge; the panel itself starts a gauge the first time it
// is framed, clicked or drawn, and again after a reload, for a caller that
// drives it directly.
//
// An open panel stands for one module a caller loaded itself (the commands
// that drive a module's gauges without a panel file): a gauge of it is
// placed, at its own size, the first time it is named, so its frames follow
// the order the gauges were first named.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/base/host_error.h"
#include "host/base/image.h"
#include "host/base/rect.h"
#include "host/module_host.h"
#include "host/sim/simulator.h"

namespace host {

class Panel {
 public:
  // A panel picture of that size, filled with the background colour (or
  // with the picture, resampled to the panel's size if it differs).
  Panel(int width, int height, uint32_t background = 0);
  // An open panel over a host whose module the caller loaded; the host,
  // whose simulator the panel plays, must outlive it.
  explicit Panel(ModuleHost& host);
  ~Panel();
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  void set_background(const Image& picture);

  // One gauge on the panel: which, where its top-left corner is, the size
  // it is drawn at, and its face's own size.
  struct Placed {
    ModuleHost* host;
    std::string module;  // the file, as given to place()
    std::string gauge;
    int x = 0, y = 0, width = 0, height = 0;
    int face_width = 0, face_height = 0;
  };

  // Places a gauge of a module file with its top-left corner at (x, y),
  // drawn at width x height (0, 0: its face's own size, pixel for pixel;
  // another size: drawn at that size from its bitmaps). Loads the file unless a gauge of it is placed
  // already; throws HostError naming the file if it will not load or has no
  // such gauge, if the size is not positive, or if another module's gauge
  // has the name.
  const Placed& place(const std::string& module, const std::string& gauge, int x, int y, int width = 0,
                      int height = 0);
  // The host of a module file, loaded now unless a gauge of it is placed
  // already; throws HostError naming the file if it will not load.
  ModuleHost& load(const std::string& module);
  // Every place, in the order placed (a gauge placed twice is there twice).
  const std::vector<Placed>& gauges() const { return placed_; }
  // The gauge's first place; an open panel places a gauge of its module
  // now. Throws HostError if the panel has no gauge of that name.
  const Placed& gauge(const std::string& name);
  // The gauge's first place, or null if none is placed yet.
  const Placed* find(const std::string& name) const;
  // Each gauge placed, once, in the order first placed.
  std::vector<std::string> gauge_names() const;
  // The module files loaded, in the order first placed.
  std::vector<ModuleHost*> hosts() const;
  int width() const { return width_; }
  uint32_t background() const { return background_; }  // the colour, under a picture if there is one
  int height() const { return height_; }

  Simulator& simulator() { return *simulator_; }

  // ----- over time -----
  // Starts the gauge unless it started since the last load.
  void start(const std::string& name);
  bool started(const std::string& name) const;
  // The gauges started since the last load, in the order they started.
  const std::vector<std::string>& started() const { return started_; }
  // After the caller loaded the modules itself: every gauge starts again
  // (an open panel forgets its places too).
  void forget_started();
  // One frame of the panel: every gauge once, in the order placed (on an
  // open panel, every gauge started), each started the first time.
  void frame();
  // One frame of one gauge.
  void frame(const std::string& name);
  // The gauge killed and started again.
  void restart(const std::string& name);
  // Every module file loaded afresh; the variables stay, and every gauge
  // starts again when next framed, clicked or drawn.
  void reload();
  // Called after every frame run, of the panel or of one gauge (held clicks
  // included), e.g. to take a picture of each.
  void on_frame(std::function<void()> after_frame) { after_frame_ = std::move(after_frame); }
  // Called after each gauge's own frame (its start included), within a
  // panel frame too, e.g. to tell apart what each gauge called.
  void on_gauge_frame(std::function<void(const Placed&)> after_gauge) { after_gauge_ = std::move(after_gauge); }

  // ----- clicks -----
  // A press at the gauge's face pixel (x, y), the button then kept down
  // for held_frames panel frames, repeating on areas that repeat as
  // repeats_after_held_frame says (host/module/gauge_calls.h). False if no click
  // area is there.
  bool click(const std::string& name, int x, int y, int held_frames = 0);
  // The two halves of that click, for a caller that runs the held frames
  // one at a time: the press (false if no click area is there), and one
  // panel frame with the button still down. The gauge's host counts the
  // frames held since the press, so a press and N held frames do exactly
  // what click(name, x, y, N) does.
  bool press(const std::string& name, int x, int y);
  void held_frame(const std::string& name, int x, int y);
  // Where a gauge is shown on the panel's picture at `scale`: its place's
  // edges times the scale, each rounded to the nearest pixel (halves away
  // from zero), so that gauges side by side stay side by side and a gauge
  // at scale 1 is exactly its place.
  using Shown = Rect;
  static Shown shown(const Placed& placed, double scale = 1);
  // The gauge under pixel (x, y) of the picture at `scale`, the one placed
  // last where faces overlap; null if none.
  const Placed* gauge_at(int x, int y, double scale = 1) const;
  // The face pixel of `placed` under pixel (x, y) of the picture at `scale`:
  // scaled back on a gauge shown at another size than its face.
  static std::pair<int, int> face_point(const Placed& placed, int x, int y, double scale = 1);
  // Where face point (x, y) of `placed` lies on the panel's picture at
  // scale 1, in fractions of a pixel: face_point the other way.
  static std::pair<double, double> panel_point(const Placed& placed, double x, double y);
  // The panel pixel over face point (x, y) of `placed`: panel_point's,
  // each coordinate rounded down (in 64 bits: a face point may lie far
  // off). A click there is a click at that face point, as near as the size
  // the gauge is drawn at allows.
  static std::pair<int64_t, int64_t> panel_pixel(const Placed& placed, double x, double y);
  // A click at pixel (x, y) of the picture at `scale` goes to the gauge
  // under it, at the face pixel under it. False if no gauge or click area
  // is there.
  bool click(int x, int y, int held_frames = 0, double scale = 1);

  // ----- drawing -----
  // The panel's picture: the background, then each gauge at its place in
  // the order placed.
  Image render();
  // The panel's picture at `scale` times its size, each side rounded to the
  // nearest pixel and at least 1: each gauge where shown(placed, scale)
  // says, drawn at that size from its module's bitmaps (not a picture
  // resampled). Scale 1 is render(); a scale that is not a positive finite
  // number throws HostError.
  Image render(double scale);
  // The panel's picture at `scale` drawn over `under`, a picture of that
  // size: each gauge `draws` takes (asked as its turn comes, in the order
  // placed) drawn as render(scale) draws it; the others stand as `under`
  // has them. A gauge whose drawing throws HostError stands so too, and
  // `fault` is told before the next is asked. For a caller that keeps some
  // gauges as they last drew (a stopped module's, on a live bench).
  Image render_over(Image under, double scale, const std::function<bool(const Placed&)>& draws,
                    const std::function<void(const Placed&, const HostError&)>& fault);
  // The size of the picture at `scale`, as render(scale) draws it.
  std::pair<int, int> size_at(double scale) const;
  // One gauge drawn at its face's own size.
  Image render(const std::string& name);

 private:
  void frame_one(const Placed& placed);
  // How gauges come onto a panel's picture: each place in the order placed
  // that `draws` takes (empty: every one) and that is shown at `scale` with
  // some size gets its gauge's picture at that size (the gauge started
  // first), copied into `canvas` where shown, pure black transparent,
  // unless `copies` (given the place's index, where it is shown and the
  // picture's number) says the canvas has it already. A HostError goes to
  // `fault` if there is one, and the next place is drawn.
  void compose(Image& canvas, double scale, const std::function<bool(const Placed&)>& draws,
               const std::function<bool(size_t index, const Shown& at, uint64_t drawn)>& copies,
               const std::function<void(const Placed&, const HostError&)>& fault);
  void frame_done() {
    if (after_frame_) after_frame_();
  }

  int width_, height_;
  uint32_t background_;
  Image background_picture_;  // at the panel's size; empty unless the background is a picture
  Simulator own_simulator_;
  Simulator* simulator_;
  ModuleHost* open_ = nullptr;  // an open panel's host
  std::vector<std::unique_ptr<ModuleHost>> hosts_;  // one per module file placed
  std::vector<Placed> placed_;
  std::vector<std::string> started_;
  std::function<void()> after_frame_;
  std::function<void(const Placed&)> after_gauge_;
  Image background_source_;  // the picture as given, for other scales
  Image background_scaled_;  // at the last other scale's size
  // The last pictures at a few scales, and the pictures their gauges had
  // drawn then: a gauge that draws nothing new is not copied in again.
  struct Last {
    double scale = 0;
    Image canvas;
    std::vector<uint64_t> drawn;  // the number of each place's picture (host/module_host.h)
    std::chrono::steady_clock::time_point asked;
  };
  std::vector<Last> last_;  // most recently used first
};

}  // namespace host
