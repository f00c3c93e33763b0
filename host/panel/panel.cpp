/*
 * Puts gauges of loaded modules on one picture and passes starts, frames, presses and drawing on
 * to the host behind each gauge. Places are kept in one list, whose order decides which gauge lies
 * on top and, unless the panel is open, when each runs in a frame. A second list holds the names
 * already started, so framing, pressing and drawing can all ask for a start and only the first
 * reaches the host. Drawing keeps a few finished canvases and copies in just the places that need
 * it.
 */
#include "host/panel/panel.h"

#include <algorithm>
#include <cmath>

#include "host/draw/blit.h"
#include "host/draw/gauge_pictures.h"
#include "host/module/gauge_calls.h"
#include "host/base/host_error.h"
#include "host/base/no_gauge.h"
#include "host/draw/pixel.h"
#include "host/draw/scale.h"

namespace host {
namespace {

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// simulator_ points into this object, so a copied panel would go on playing the first panel's
// simulator.
Panel::Panel(int width, int height, uint32_t background)
    : width_(width), height_(height), background_(background), simulator_(&own_simulator_) {}

Panel::Panel(ModuleHost& host) : width_(0), height_(0), background_(0), simulator_(&host.simulator()), open_(&host) {}

Panel::~Panel() = default;

// The canvases in last_ were drawn over the old background, and copying in changed gauges would
// not replace it, so they are dropped along with the picture scaled for another size.
void Panel::set_background(const Image& picture) {
  background_source_ = picture;
  background_picture_ = scaled(picture, width_, height_);
  background_scaled_ = {};
  last_.clear();
}

const Panel::Placed& Panel::place(const std::string& module, const std::string& gauge, int x, int y, int width,
                                  int height) {
  if (width < 0 || height < 0 || (width == 0) != (height == 0))
    throw HostError(module + ": gauge \"" + gauge + "\" cannot be drawn at " + std::to_string(width) + " x " +
                    std::to_string(height));
  ModuleHost* host = &load(module);
  if (host->gauge_header(gauge) == 0) throw HostError(module + ": " + no_gauge(gauge, host->gauge_names()));
  for (const Placed& p : placed_)
    if (p.gauge == gauge && p.host != host)
      throw HostError(module + ": gauge \"" + gauge + "\" is on the panel already, from " + p.module +
                      "; one panel cannot tell two gauges of one name apart");
  const auto [face_width, face_height] = host->face_size(gauge);
  placed_.push_back({host, module, gauge, x, y, width ? width : face_width, height ? height : face_height, face_width,
                     face_height});
  // The reference points into placed_, so a later place() that grows the vector leaves it
  // dangling.
  return placed_.back();
}

ModuleHost& Panel::load(const std::string& module) {
  if (open_) return *open_;
  for (const auto& host : hosts_)
    if (host->path() == module) return *host;
  // The host joins hosts_ only once its module has loaded, so a throw leaves no half-loaded entry.
  // Places keep plain pointers to it, which hold while hosts_ grows because each host is a
  // separate allocation.
  auto fresh = std::make_unique<ModuleHost>(*simulator_);
  fresh->load(module);
  hosts_.push_back(std::move(fresh));
  return *hosts_.back();
}

const Panel::Placed* Panel::find(const std::string& name) const {
  for (const Placed& p : placed_)
    if (p.gauge == name) return &p;
  return nullptr;
}

std::vector<std::string> Panel::gauge_names() const {
  std::vector<std::string> names;
  for (const Placed& p : placed_)
    if (!contains(names, p.gauge)) names.push_back(p.gauge);
  return names;
}

const Panel::Placed& Panel::gauge(const std::string& name) {
  if (const Placed* placed = find(name)) return *placed;
  if (open_) return place(open_->path(), name, 0, 0);
  throw HostError(no_gauge(name, gauge_names(), " on the panel"));
}

std::vector<ModuleHost*> Panel::hosts() const {
  if (open_) return {open_};
  std::vector<ModuleHost*> hosts;
  for (const auto& host : hosts_) hosts.push_back(host.get());
  return hosts;
}

void Panel::start(const std::string& name) {
  if (contains(started_, name)) return;
  // The name is noted after the host's start returns, so a gauge whose start throws is tried again
  // at the next call.
  gauge(name).host->start(name);
  started_.push_back(name);
}

bool Panel::started(const std::string& name) const { return contains(started_, name); }

void Panel::forget_started() {
  started_.clear();
  if (open_) placed_.clear();
}

void Panel::frame_one(const Placed& placed) {
  start(placed.gauge);
  placed.host->frame(placed.gauge);
  if (after_gauge_) after_gauge_(placed);
}

void Panel::frame() {
  if (open_) {
    // Runs over a copy, so that a frame which leads back into start() cannot disturb the loop by
    // growing started_.
    for (const std::string& name : std::vector<std::string>(started_)) open_->frame(name);
  } else {
    // A gauge placed twice is one gauge of its module: one frame a panel frame.
    std::vector<std::string> run;
    for (const Placed& placed : placed_) {
      if (contains(run, placed.gauge)) continue;
      run.push_back(placed.gauge);
      frame_one(placed);
    }
  }
  frame_done();
}

void Panel::frame(const std::string& name) {
  frame_one(gauge(name));
  frame_done();
}

void Panel::restart(const std::string& name) {
  const Placed& placed = gauge(name);
  // Starting first makes sure kill() meets a started gauge. The host is then started directly,
  // since the name is in started_ by now and Panel::start would return at once.
  start(name);
  placed.host->kill(name);
  placed.host->start(name);
}

void Panel::reload() {
  for (ModuleHost* host : hosts()) host->reload();
  forget_started();
}

bool Panel::click(const std::string& name, int x, int y, int held_frames) {
  return press_and_hold([&] { return press(name, x, y); }, held_frames, [&] { held_frame(name, x, y); });
}

bool Panel::press(const std::string& name, int x, int y) {
  start(name);
  return gauge(name).host->press(name, x, y);
}

void Panel::held_frame(const std::string& name, int x, int y) {
  frame();
  gauge(name).host->repeat_press(name, x, y);
}

Panel::Shown Panel::shown(const Placed& placed, double scale) {
  if (scale == 1) return {placed.x, placed.y, placed.width, placed.height};
  // Edges are rounded, not sizes: at scale 1.5 a gauge at 0, 3 wide, covers 0 to 5 (4.5 rounded),
  // and its neighbour at 3, also 3 wide, covers 5 to 9. The widths differ, 5 and 4, but no gap or
  // overlap appears.
  const int x = raster::at_scale(placed.x, scale), y = raster::at_scale(placed.y, scale);
  return {x, y, raster::at_scale(double(placed.x) + placed.width, scale) - x,
          raster::at_scale(double(placed.y) + placed.height, scale) - y};
}

const Panel::Placed* Panel::gauge_at(int x, int y, double scale) const {
  for (auto p = placed_.rbegin(); p != placed_.rend(); ++p)
    if (shown(*p, scale).contains(x, y)) return &*p;
  return nullptr;
}

std::pair<int, int> Panel::face_point(const Placed& placed, int x, int y, double scale) {
  const Shown s = shown(placed, scale);
  if (s.width <= 0 || s.height <= 0) return {0, 0};
  // For a face 100 wide shown 50 wide from x 20, pixel 30 gives (30 - 20) * 100 / 50 = face pixel
  // 20. The product is taken in 64 bits, and the division drops fractions, so a pixel inside the
  // gauge stays below face_width.
  return {int((int64_t(x) - s.x) * placed.face_width / s.width),
          int((int64_t(y) - s.y) * placed.face_height / s.height)};
}

namespace {

// A length on a face as long on the panel, where the face is drawn at
// `drawn` pixels for its own `face`.
double on_place(double length, int drawn, int face) { return face > 0 ? length * drawn / face : 0; }

}  // namespace

std::pair<double, double> Panel::panel_point(const Placed& placed, double x, double y) {
  return {placed.x + on_place(x, placed.width, placed.face_width),
          placed.y + on_place(y, placed.height, placed.face_height)};
}

std::pair<int64_t, int64_t> Panel::panel_pixel(const Placed& placed, double x, double y) {
  // floor and not a plain cast, which rounds towards zero: an offset of -0.5 belongs to the pixel
  // before the place, -1, and not to its first, 0.
  return {placed.x + int64_t(std::floor(on_place(x, placed.width, placed.face_width))),
          placed.y + int64_t(std::floor(on_place(y, placed.height, placed.face_height)))};
}

bool Panel::click(int x, int y, int held_frames, double scale) {
  const Placed* under = gauge_at(x, y, scale);
  if (!under) return false;
  const auto [face_x, face_y] = face_point(*under, x, y, scale);
  return click(under->gauge, face_x, face_y, held_frames);
}

Image Panel::render() { return render(1.0); }

Image Panel::render(double scale) {
  if (!(scale > 0) || !std::isfinite(scale)) throw HostError("the panel cannot be drawn at scale " + std::to_string(scale));
  const auto [width, height] = size_at(scale);
  // The last picture at this scale, taken out while it is drawn, so that a
  // failure midway leaves none half drawn.
  Last last;
  const auto kept = std::find_if(last_.begin(), last_.end(), [&](const Last& l) { return l.scale == scale; });
  if (kept != last_.end()) {
    last = std::move(*kept);
    last_.erase(kept);
  }
  // A canvas is reused only if its size and number of places still match; after a place() the
  // counts differ and everything is drawn from the background again.
  const bool again = last.canvas.width == width && last.canvas.height == height && last.drawn.size() == placed_.size();
  if (!again) {
    last = {scale, Image(width, height, background_), std::vector<uint64_t>(placed_.size(), 0)};
    if (!background_picture_.pixels.empty()) {
      if (scale == 1) {
        last.canvas = background_picture_;
      } else {
        // Only one other size is kept. It is made from the picture as given, since starting from
        // the panel-sized one would resample it twice.
        if (background_scaled_.width != width || background_scaled_.height != height)
          background_scaled_ = scaled(background_source_, width, height);
        last.canvas = background_scaled_;
      }
    }
  }
  // A place is copied in again if its gauge drew a new picture, or if it
  // overlaps a place copied in before it (which covered part of it).
  std::vector<Shown> copied;
  compose(last.canvas, scale, {}, [&](size_t i, const Shown& at, uint64_t drawn) {
    const bool under_copied =
        std::any_of(copied.begin(), copied.end(), [&](const Shown& c) { return c.intersects(at); });
    const bool copy = !again || drawn != last.drawn[i] || under_copied;
    if (copy) copied.push_back(at);
    last.drawn[i] = drawn;
    return copy;
  }, {});
  Image picture = last.canvas;
  last.asked = std::chrono::steady_clock::now();
  // The canvas just used goes to the front, so a fifth, dropped from the back, is the one unused
  // for longest.
  last_.insert(last_.begin(), std::move(last));
  if (last_.size() > 4) last_.pop_back();
  std::erase_if(last_, [&](const Last& l) { return last_.front().asked - l.asked > picture_idle; });
  return picture;
}

Image Panel::render_over(Image under, double scale, const std::function<bool(const Placed&)>& draws,
                         const std::function<void(const Placed&, const HostError&)>& fault) {
  compose(under, scale, draws, {}, fault);
  return under;
}

void Panel::compose(Image& canvas, double scale, const std::function<bool(const Placed&)>& draws,
                    const std::function<bool(size_t, const Shown&, uint64_t)>& copies,
                    const std::function<void(const Placed&, const HostError&)>& fault) {
  for (size_t i = 0; i < placed_.size(); ++i) {
    const Placed& placed = placed_[i];
    if (draws && !draws(placed)) continue;
    const Shown at = shown(placed, scale);
    if (at.empty()) continue;
    // The start stands inside the try as well, so a gauge that cannot start is reported to `fault`
    // like one that cannot draw.
    try {
      start(placed.gauge);
      uint64_t drawn = 0;
      const Image& picture = placed.host->picture(placed.gauge, at.width, at.height, &drawn);
      if (!copies || copies(i, at, drawn)) raster::blit(canvas, picture, at.x, at.y, true, 1.0f);
    } catch (const HostError& e) {
      if (!fault) throw;
      fault(placed, e);
    }
  }
}

std::pair<int, int> Panel::size_at(double scale) const {
  if (scale == 1) return {width_, height_};
  // A small scale cannot shrink a side to nothing and a large one stops at 16384: 3 at 0.1 rounds
  // to 0 and becomes 1, 1000 at 20 becomes 16384.
  const auto side = [scale](int size) { return int(std::clamp(std::lround(size * scale), 1L, 16384L)); };
  return {side(width_), side(height_)};
}

Image Panel::render(const std::string& name) {
  start(name);
  return gauge(name).host->render(name);
}

}  // namespace host
