/*
 * Turns what the host knows of variables, click areas, elements and pictures into Json values that
 * the bench merges into its answers. The free functions keep nothing between calls, while the key
 * event log and the picture hold state that one method changes and a const one reads. Neither
 * class locks, so their callers must take turns, as LiveBench does under its mutex.
 */
#include "tools/gaugehost/live/live_answers.h"

#include <cmath>

#include "host/base/number_text.h"
#include "host/records/record_offsets.h"
#include "host/sim/simulator.h"
#include "tools/gaugehost/live/base64.h"
#include "tools/gaugehost/live/live_png.h"

namespace gaugehost {

namespace rec = host::records;

Json number(double value) {
  if (std::isnan(value) || std::isinf(value)) return host::number_text(value);
  return value;
}

std::string file_name(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Json variable_json(uint32_t id) {
  const host::SimVariable info = host::variable_info(id);
  // The limits pass through number() because dump() would write a non-finite one as null.
  return {{"id", id},          {"name", info.label()},      {"short", info.short_name},
          {"min", number(info.min)}, {"max", number(info.max)}, {"switch", info.is_switch},
          {"integer", info.is_integer}, {"panelWide", info.panel_wide}};
}

Json click_areas_json(const host::Panel::Placed& placed) {
  Json areas = Json::array();
  for (const host::ClickArea& a : placed.host->click_areas(placed.gauge)) {
    const auto [left, top] = host::Panel::panel_point(placed, a.x, a.y);
    const auto [right, bottom] = host::Panel::panel_point(placed, double(a.right()), double(a.bottom()));
    // Halved as doubles, so an odd size keeps its half: x 10 and width 5 give 12.5.
    const auto [middle_x, middle_y] = host::Panel::panel_pixel(placed, a.x + a.width / 2.0, a.y + a.height / 2.0);
    areas.push_back({{"x", a.x}, {"y", a.y}, {"width", a.width}, {"height", a.height}, {"repeats", a.repeats()},
                     {"does", rec::mouse_rect::cursor_name(a.cursor)},
                     {"onPanel", {{"x", left}, {"y", top}, {"width", right - left}, {"height", bottom - top}}},
                     {"middle", {{"x", middle_x}, {"y", middle_y}}}});
  }
  return areas;
}

Json chain_json(const host::ModuleHost& host, const std::string& gauge,
                const std::function<std::optional<std::string>(uint32_t element)>& text_of) {
  Json chain = Json::array();
  for (uint32_t address : host.chain(gauge)) {
    const host::ElementRecord e = host.records().element(address);
    Json element = {{"type", rec::element_type::name(e.type)}, {"hidden", e.hidden()}};
    // Without a text the member is left out, not sent as null.
    if (e.type == rec::element_type::string)
      if (const std::optional<std::string> text = text_of(address)) element["text"] = *text;
    chain.push_back(element);
  }
  return chain;
}

void KeyEventLog::add(uint64_t frame, const host::KeyEvent& event) {
  events_.push_back({frame, event});
  // One in, at most one out: the 51st event drops the oldest.
  if (events_.size() > kept) events_.pop_front();
}

Json KeyEventLog::answer() const {
  Json list = Json::array();
  for (const Logged& k : events_) list.push_back({{"frame", k.frame}, {"id", k.event.id}, {"value", k.event.value}});
  return list;
}

void LivePicture::update(host::Image picture) {
  // Encoding is skipped for an unchanged picture. The width is compared too, since equal pixels
  // can be laid out in rows of another length; an empty png_ forces the first encoding.
  if (picture.pixels == picture_.pixels && picture.width == picture_.width && !png_.empty()) return;
  picture_ = std::move(picture);
  png_ = base64(live_png(picture_));
  ++version_;
}

Json LivePicture::answer(uint64_t have) const {
  Json picture = {{"version", version_}};
  // Any other version gets the PNG, even a higher one. The first update makes version 1, so a page
  // that sends 0 receives it.
  if (have != version_ && !png_.empty()) picture["png"] = png_;
  return picture;
}

}  // namespace gaugehost
