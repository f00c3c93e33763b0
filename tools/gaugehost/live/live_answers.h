#pragma once
// What the live bench's answers are
// made of: numbers and text as JSON, a variable with its name and range
// from the project's table, a gauge's click areas, its element chain, its
// key events, and a picture sent as a PNG only when the page lacks it.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "host/base/image.h"
#include "host/module_host.h"
#include "tools/gaugehost/live/json_value.h"

namespace gaugehost {

// A double as JSON; NaN and the infinities, which JSON cannot hold, as the
// strings "nan", "inf" and "-inf" (the pages read them so).
Json number(double value);
// The last part of a path: what an answer shows of a file.
std::string file_name(const std::string& path);

// {id, name, short, min, max, switch, integer, panelWide}: the variable as
// the project's table knows it (an unknown one by its number).
Json variable_json(uint32_t id);
// {x, y, width, height, repeats, does, onPanel, middle} for each click area
// of the placed gauge, in list order: its rectangle on the face; the same on
// the panel's picture, {x, y, width, height} in fractions of a pixel; and
// the panel pixel {x, y} a click at its middle is made at.
Json click_areas_json(const host::Panel::Placed& placed);
// {type, hidden[, text]} for each element of the chain; `text_of` asks a
// string element's text, and gives none once the module has faulted.
Json chain_json(const host::ModuleHost& host, const std::string& gauge,
                const std::function<std::optional<std::string>(uint32_t element)>& text_of);

// The key events a gauge sent, with the frame of each: the latest ones.
class KeyEventLog {
 public:
  static constexpr size_t kept = 50;
  void add(uint64_t frame, const host::KeyEvent& event);
  Json answer() const;  // [{frame, id, value}], oldest first

 private:
  struct Logged {
    uint64_t frame;
    host::KeyEvent event;
  };
  std::deque<Logged> events_;
};

// The picture a bench shows, its PNG (base64) and a version that moves
// when its pixels change, so that a page that has it is not sent it again.
class LivePicture {
 public:
  void update(host::Image picture);
  // {version[, png]}: the PNG unless the page has this version already.
  Json answer(uint64_t have) const;
  const std::string& png() const { return png_; }

 private:
  host::Image picture_;
  std::string png_;
  uint64_t version_ = 0;
};

}  // namespace gaugehost
