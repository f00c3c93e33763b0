// The live bench's Edit mode: the layout's version at each load, what the
// page needs to add a gauge, and Save (live_bench.h, save_layout).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "host/base/host_error.h"
#include "host/base/partial_file.h"
#include "host/base/printable.h"
#include "host/panel/modules_side_by_side.h"
#include "host/panel/panel_file_edit.h"
#include "tools/gaugehost/common/cli.h"
#include "tools/gaugehost/live/live_bench.h"

namespace gaugehost {
namespace {

namespace fs = std::filesystem;

// The texts of this many loads are kept: a Save made on a page that began
// before the bench loaded the file again a few times still finds its own.
constexpr size_t layout_texts_kept = 8;

// A text's version: its 64-bit FNV-1a hash, in hex.
std::string version_of(const std::string& text) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

// The whole of a file, or none if it cannot be read.
std::optional<std::string> file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

// Where modules served alone are saved: the folder serve runs in.
std::string new_panel_path() { return (fs::current_path() / "panel.toml").string(); }

// A module as a panel file at `path` names it: from the file's folder.
std::string module_from(const std::string& module, const std::string& path) {
  const fs::path absolute = fs::absolute(module).lexically_normal();
  const fs::path relative = absolute.lexically_relative(fs::absolute(path).parent_path());
  return (relative.empty() ? absolute : relative).generic_string();
}

// The edits of a Save's lines, the gauges named by their index as the
// layout's load lists them:
//   place INDEX X Y [WIDTH HEIGHT]       (no size: as written)
//   remove INDEX
//   add MODULE X Y WIDTH HEIGHT GAUGE    (MODULE: its number among the panel's)
//   panel WIDTH HEIGHT
// In the editor's order: the places, the removals from the last, the
// additions, the panel's size; so the lines' order does not matter.
std::vector<host::PanelEdit> layout_edits(const std::string& lines, const host::Panel& panel,
                                          const std::string& path) {
  constexpr long long far = 100000;  // past any panel: the reader says why
  std::vector<host::PanelEdit> places, adds, sized;
  std::vector<size_t> removed, placed;
  const std::vector<host::ModuleHost*> hosts = panel.hosts();
  std::istringstream in(lines);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    const std::string where = "line " + std::to_string(number) + ": ";
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty() || w[0].starts_with("#")) continue;
    try {
      const auto integer = [&](size_t k, long long min, long long max, const char* what) {
        if (k >= w.size()) throw UsageError(std::string("missing ") + what);
        return int(parse_integer(w[k], min, max, what));
      };
      const auto unused = [&](size_t count) {
        if (w.size() > count) throw UsageError("more than " + w[0] + " takes: '" + host::printable(w[count], 40) + "'");
      };
      if (w[0] == "place") {
        const size_t index = size_t(integer(1, 0, far, "INDEX"));
        if (w.size() != 4 && w.size() != 6) throw UsageError("place takes INDEX X Y [WIDTH HEIGHT]");
        host::PlaceGauge p{index, integer(2, -far, far, "X"), integer(3, -far, far, "Y"), std::nullopt, w.size() == 4};
        if (w.size() == 6) p.size = std::pair(integer(4, 1, far, "WIDTH"), integer(5, 1, far, "HEIGHT"));
        if (std::find(placed.begin(), placed.end(), index) != placed.end())
          throw UsageError("gauge " + std::to_string(index) + " placed twice");
        placed.push_back(index);
        places.push_back(p);
      } else if (w[0] == "remove") {
        unused(2);
        const size_t index = size_t(integer(1, 0, far, "INDEX"));
        if (std::find(removed.begin(), removed.end(), index) != removed.end())
          throw UsageError("gauge " + std::to_string(index) + " removed twice");
        removed.push_back(index);
      } else if (w[0] == "add") {
        if (w.size() < 7) throw UsageError("add takes MODULE X Y WIDTH HEIGHT GAUGE");
        const int module = integer(1, 0, far, "MODULE");
        if (size_t(module) >= hosts.size())
          throw UsageError("no module " + std::to_string(module) + " (there are " + std::to_string(hosts.size()) +
                           ", numbered from 0)");
        // The gauge's name: the rest of the line after six words.
        std::istringstream rest(line);
        std::string skipped, name;
        for (int k = 0; k < 6; ++k) rest >> skipped;
        std::getline(rest >> std::ws, name);
        name.erase(name.find_last_not_of(" \t\r") + 1);
        const host::ModuleHost& host = *hosts[size_t(module)];
        std::optional<std::pair<int, int>> size = std::pair(integer(4, 1, far, "WIDTH"), integer(5, 1, far, "HEIGHT"));
        const auto names = host.gauge_names();
        if (std::find(names.begin(), names.end(), name) != names.end() && host.face_size(name) == *size)
          size.reset();  // its face's own size: no size line
        adds.push_back(host::AddGauge{module_from(host.path(), path), name, integer(2, -far, far, "X"),
                                      integer(3, -far, far, "Y"), size});
      } else if (w[0] == "panel") {
        unused(3);
        sized.push_back(host::SizePanel{integer(1, 1, far, "WIDTH"), integer(2, 1, far, "HEIGHT")});
      } else {
        throw UsageError("'" + host::printable(w[0], 40) + "' is not place, remove, add or panel");
      }
    } catch (const UsageError& e) {
      throw LiveError(400, where + e.what());
    }
  }
  for (const size_t index : removed)
    if (std::find(placed.begin(), placed.end(), index) != placed.end())
      throw LiveError(400, "gauge " + std::to_string(index) + " both placed and removed");
  std::sort(removed.rbegin(), removed.rend());
  std::vector<host::PanelEdit> edits = std::move(places);
  for (const size_t index : removed) edits.push_back(host::RemoveGauge{index});
  edits.insert(edits.end(), adds.begin(), adds.end());
  edits.insert(edits.end(), sized.begin(), sized.end());
  return edits;
}

}  // namespace

void LiveBench::layout_loaded() {
  if (panel_file_.empty()) {
    // Modules served alone: the places the page's indices name.
    std::string places = std::to_string(panel_->width()) + " " + std::to_string(panel_->height()) + "\n";
    for (const host::Panel::Placed& p : panel_->gauges())
      places += p.module + "\n" + p.gauge + "\n" + std::to_string(p.x) + " " + std::to_string(p.y) + " " +
                std::to_string(p.width) + " " + std::to_string(p.height) + "\n";
    layout_version_ = version_of(places);
    return;
  }
  // The text the panel was made from: unless the file changed since the
  // load began (then the bench loads it again soon, and a Save meanwhile
  // is asked to overwrite).
  const std::optional<std::string> text = file_text(panel_file_);
  if (!text || file_stamp(panel_file_) != files_.front().loaded) {
    layout_version_.clear();
    return;
  }
  layout_version_ = version_of(*text);
  std::erase_if(layout_texts_, [&](const LayoutText& t) { return t.version == layout_version_; });
  layout_texts_.push_back({layout_version_, *text});
  if (layout_texts_.size() > layout_texts_kept) layout_texts_.erase(layout_texts_.begin());
}

Json LiveBench::layout_json() const {
  Json modules = Json::array();
  for (const host::ModuleHost* m : panel_->hosts()) {
    Json gauges = Json::array();
    for (const std::string& gauge : m->gauge_names()) {
      const auto [width, height] = m->face_size(gauge);
      gauges.push_back({{"gauge", gauge}, {"faceWidth", width}, {"faceHeight", height}});
    }
    modules.push_back({{"file", file_name(m->path())}, {"gauges", gauges}});
  }
  return {{"version", layout_version_},
          {"saveTo", panel_file_.empty() ? new_panel_path() : panel_file_},
          {"newFile", panel_file_.empty()},
          {"modules", modules}};
}

std::string LiveBench::save_layout(const std::string& lines, const std::string& base, bool overwrite) {
  std::lock_guard<std::mutex> hold(lock_);
  if (playing_) throw LiveError(409, "a steps file is playing: Stop it before saving the layout");
  if (recording_)
    throw LiveError(409, "a recording is under way: Stop it before saving the layout (the panel loaded with its new "
                         "layout starts its gauges afresh, which the recording could not play back)");
  const bool alone = panel_file_.empty();
  const std::string path = alone ? new_panel_path() : panel_file_;
  const std::string shown = host::printable(path);
  const std::vector<host::PanelEdit> edits = layout_edits(lines, *panel_, path);
  std::string text;
  if (alone) {
    if (base != layout_version_)
      throw LiveError(409, "the modules were loaded again with other gauges since this layout began: Cancel and edit "
                           "again");
    std::error_code ignored;
    if (!overwrite && fs::exists(path, ignored))
      throw LiveError(409, shown + " exists already: overwrite it with this layout?");
    try {
      text = host::modules_side_by_side_file(modules_, path);
    } catch (const host::HostError& e) {
      throw LiveError(500, e.what());
    }
  } else {
    const auto kept = std::find_if(layout_texts_.begin(), layout_texts_.end(),
                                   [&](const LayoutText& t) { return t.version == base; });
    if (base.empty() || kept == layout_texts_.end())
      throw LiveError(409, "the panel file was loaded again since this layout began (its text then is no longer "
                           "kept): Cancel and edit again");
    text = kept->text;
    const std::optional<std::string> now = file_text(path);
    if (!overwrite && now != text)
      throw LiveError(409, shown + (now ? " changed on disk since it was loaded" : " is gone from disk") +
                               ": overwrite it with this layout (its other changes lost)?");
  }
  std::string edited;
  try {
    edited = host::edit_panel_file(text, path, edits);
  } catch (const host::HostError& e) {
    throw LiveError(400, e.what());
  }
  try {
    host::write_file(path, edited);
  } catch (const host::HostError& e) {
    throw LiveError(500, e.what());
  }
  tell("saved the layout to " + shown);
  if (alone) {
    // The bench serves the new file from now on, as `serve panel.toml`.
    panel_file_ = path;
    modules_.clear();
    files_.clear();
    files_.emplace_back().path = path;
    start_afresh();
  }
  return state("", {{"saved", Json{{"file", path}, {"version", version_of(edited)}}}});
}

}  // namespace gaugehost
