#pragma once
// Changes to a panel file's text (panel_file.h) that touch only the lines
// they change: a gauge moved changes its `at` line, resized its `size` line
// (one added after `at` if it had none), a gauge removed takes its
// [[gauge]] table's lines, one added is a new table after the last; every
// comment, blank line and the order and spelling of everything else stay,
// so a diff of the file shows just the change. Gauges are named as the
// file holds them: by their index in its [[gauge]] array, 0 first.
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace host {

// A gauge's new place: its top-left corner and the size it is drawn at
// (none: its face's own size, the gauge's size line removed); with
// `keep_size`, its size line (or the lack of one) stays as written and
// `size` is not looked at.
struct PlaceGauge {
  size_t index;
  int x, y;
  std::optional<std::pair<int, int>> size;
  bool keep_size = false;
};
// A gauge added after the last: its module as the file names it (relative
// to the file's folder), its name, place and drawn size (none: its face's).
struct AddGauge {
  std::string module, name;
  int x, y;
  std::optional<std::pair<int, int>> size;
};
struct RemoveGauge {
  size_t index;
};
// The panel's picture size.
struct SizePanel {
  int width, height;
};
using PanelEdit = std::variant<PlaceGauge, AddGauge, RemoveGauge, SizePanel>;

// The text with the edits made in their order, each index naming a gauge
// of the text as the edits before it left it; a value already as asked is
// left as written. Only the text changes: nothing is checked. Throws
// HostError ("PATH: reason") if the text is not TOML, an index names no
// gauge, or a gauge to change is not written as a [[gauge]] table.
std::string edit_panel_text(const std::string& text, const std::string& path, const std::vector<PanelEdit>& edits);

// The same, read back as the panel file at `path` (its modules found
// beside it) by the panel file's own reader: throws HostError, one line
// "PATH: reason", for any mistake the reader finds in the result (a gauge
// that overlaps another or leaves the panel, a module or gauge that is not
// there, a panel left without a gauge).
std::string edit_panel_file(const std::string& text, const std::string& path, const std::vector<PanelEdit>& edits);

// Text as a TOML string in double quotes, escaped where it must be.
std::string panel_file_string(const std::string& text);

}  // namespace host
