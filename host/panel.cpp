/*
 * Places gauges on one canvas and runs, draws and clicks them together. place() fills the list
 * that the other methods walk: forwards to run and draw, backwards to find what is on top. Modules
 * are loaded once per path text and share the panel's simulator. ensure_started stands before the
 * first frame, picture or click of a gauge, so callers need not start anything themselves.
 */
#include "host/panel.h"

#include <algorithm>

#include "host/blit.h"
#include "host/host_error.h"
#include "host/scale.h"

namespace host {
namespace {

// A gauge of a module file, whichever places show it.
std::string gauge_key(const Panel::Placed& placed) { return placed.module + "\n" + placed.gauge; }

}  // namespace

Panel::Panel(int width, int height, uint32_t background)
    : width_(width), height_(height), background_(background) {}

Panel::~Panel() = default;

// The returned reference points into placed_, a vector, so a later place() may invalidate it.
const Panel::Placed& Panel::place(const std::string& module, const std::string& gauge, int x, int y, int width,
                                  int height) {
  // Both zero asks for the face's own size; just one zero, as in 200 x 0, is refused.
  if (width < 0 || height < 0 || (width == 0) != (height == 0))
    throw HostError(module + ": gauge \"" + gauge + "\" cannot be drawn at " + std::to_string(width) + " x " +
                    std::to_string(height));
  // Paths are compared as text, so two spellings of one file count as two modules.
  const auto loaded = std::find_if(placed_.begin(), placed_.end(), [&](const Placed& p) { return p.module == module; });
  PanelHost* host = loaded != placed_.end() ? loaded->host : nullptr;
  if (!host) {
    auto fresh = std::make_unique<PanelHost>(simulator_);
    fresh->load(module);
    host = fresh.get();
    // Stored only after load() succeeds. The unique_ptr keeps the host at a fixed address while
    // hosts_ grows, which the raw pointers in Placed rely on.
    hosts_.push_back(std::move(fresh));
  }
  if (host->gauge_header(gauge) == 0) {
    std::string names;
    for (const std::string& name : host->gauge_names()) names += " " + name;
    throw HostError(module + ": no gauge \"" + gauge + "\" (it has:" + names + ")");
  }
  const auto [face_width, face_height] = host->face_size(gauge);
  placed_.push_back({host, module, gauge, x, y, width ? width : face_width, height ? height : face_height, face_width,
                     face_height});
  return placed_.back();
}

void Panel::ensure_started(Placed& placed) {
  const std::string key = gauge_key(placed);
  if (std::find(started_.begin(), started_.end(), key) != started_.end()) return;
  placed.host->start(placed.gauge);
  // Recorded after start() returns, so a start that throws is tried again next time.
  started_.push_back(key);
}

void Panel::frame() {
  // A gauge placed twice is one gauge of its module: one frame a panel frame.
  std::vector<std::string> run;
  for (Placed& placed : placed_) {
    const std::string key = gauge_key(placed);
    if (std::find(run.begin(), run.end(), key) != run.end()) continue;
    run.push_back(key);
    ensure_started(placed);
    placed.host->frame(placed.gauge);
  }
}

Image Panel::render() {
  Image canvas(width_, height_, background_);
  for (Placed& placed : placed_) {
    // A picture may be asked for before any frame has run.
    ensure_started(placed);
    raster::blit(canvas, scaled(placed.host->render(placed.gauge), placed.width, placed.height), placed.x, placed.y,
                 true, 1.0f);
  }
  return canvas;
}

const Panel::Placed* Panel::gauge_at(int x, int y) const {
  // Searched from the last placed, which render() draws on top. Edges are half open: x 100 and
  // width 200 cover pixels 100 to 299. The 64-bit sums cannot overflow.
  for (auto p = placed_.rbegin(); p != placed_.rend(); ++p)
    if (int64_t(x) >= p->x && int64_t(x) < int64_t(p->x) + p->width && int64_t(y) >= p->y &&
        int64_t(y) < int64_t(p->y) + p->height)
      return &*p;
  return nullptr;
}

bool Panel::click(int x, int y, int held_frames) {
  const Placed* under = gauge_at(x, y);
  if (!under) return false;
  // gauge_at gives a const pointer; its index leads back to the mutable entry. frame() adds no
  // entries, so the reference holds through the loop below.
  Placed& placed = placed_[size_t(under - placed_.data())];
  ensure_started(placed);
  // Scales back to face pixels, multiplying first to keep precision. With the gauge at x 100,
  // drawn 200 wide from a 400 wide face, panel x 150 gives 50 * 400 / 200 = 100. The width is not
  // 0 here, since gauge_at found a pixel inside.
  const int face_x = int((int64_t(x) - placed.x) * placed.face_width / placed.width);
  const int face_y = int((int64_t(y) - placed.y) * placed.face_height / placed.height);
  if (!placed.host->press(placed.gauge, face_x, face_y)) return false;
  for (int i = 0; i < held_frames; ++i) {
    frame();
    placed.host->repeat_press(placed.gauge, face_x, face_y);
  }
  return true;
}

}  // namespace host
