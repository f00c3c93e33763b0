/*
 * Builds a Panel from a TOML file, stopping at the first mistake with an error that carries the
 * file and line. The order of reading matters: the background comes before the size, since a
 * picture can supply it, and the size before the gauges, since the panel is made with it and each
 * gauge must fit. The helpers check one value each and report through Mistakes, which takes the
 * line from the TOML node at fault. Each gauge is then loaded, placed and compared with those
 * before it.
 */
#include "host/panel_file.h"

#include <toml++/toml.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>

#include "host/file_bytes.h"
#include "host/host_error.h"
#include "host/picture_file.h"
#include "host/printable.h"

namespace host {
namespace {

// A panel file larger than this is not one written by hand.
constexpr uint64_t max_panel_file = 1 << 20;

// Mistakes are said of the file and a line.
struct Mistakes {
  std::string file;
  [[noreturn]] void at(const toml::source_region& where, const std::string& reason) const {
    throw HostError(file + ":" + std::to_string(where.begin.line) + ": " + printable(reason));
  }
};

// Only the keys a table may have: a misspelt key is a mistake, not a
// setting quietly ignored.
void only_keys(const Mistakes& m, const toml::table& table, std::initializer_list<std::string_view> keys,
               const std::string& what) {
  // A toml++ table iterates in key order, so with several unknown keys the one reported is first
  // by name, not by line.
  for (const auto& [key, node] : table) {
    bool known = false;
    std::string list;
    for (std::string_view k : keys) {
      known = known || key.str() == k;
      list += (list.empty() ? "" : ", ") + std::string(k);
    }
    if (!known) m.at(key.source(), "unknown key '" + std::string(key.str()) + "' (" + what + " has " + list + ")");
  }
}

const toml::node& required(const Mistakes& m, const toml::table& table, std::string_view key,
                           const std::string& what) {
  const toml::node* node = table.get(key);
  // A missing key has no position of its own, so the error points at the table.
  if (!node) m.at(table.source(), what + " has no " + std::string(key));
  return *node;
}

std::string text(const Mistakes& m, const toml::node& node, const std::string& key) {
  const auto* value = node.as_string();
  if (!value) m.at(node.source(), key + " must be text in quotes");
  return value->get();
}

// [A, B]: two whole numbers from min to max.
std::pair<int, int> pair_of(const Mistakes& m, const toml::node& node, const std::string& key, int64_t min,
                            int64_t max) {
  const auto* array = node.as_array();
  const std::string form = key + " must be [" + (key == "at" ? "X, Y" : "WIDTH, HEIGHT") + "], whole numbers from " +
                           std::to_string(min) + " to " + std::to_string(max);
  if (!array || array->size() != 2) m.at(node.source(), form);
  int values[2];
  for (size_t i = 0; i < 2; ++i) {
    // as_integer() is null for a float, so 10.0 is refused. The range is checked before the
    // narrowing to int, so min and max must themselves fit an int.
    const auto* number = (*array)[i].as_integer();
    if (!number || number->get() < min || number->get() > max) m.at(node.source(), form);
    values[i] = int(number->get());
  }
  return {values[0], values[1]};
}

// Reads # and six hex digits, in either case, as one number with red in the high byte. For
// "#1C..." the first two steps give 1, then 1 * 16 + 12 = 28. Empty means the text is not a
// colour, and the caller decides whether that is a mistake.
std::optional<uint32_t> colour(const std::string& text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  uint32_t value = 0;
  for (size_t i = 1; i < 7; ++i) {
    const char c = char(std::tolower(static_cast<unsigned char>(text[i])));
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 16 + uint32_t(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  return value;
}

std::string read_text(const std::string& path) {
  const std::vector<unsigned char> bytes = read_file_bytes(path, max_panel_file, "");
  return std::string(bytes.begin(), bytes.end());
}

struct Rect {
  int x, y, width, height;
  // Touching edges do not overlap: with one place at x 0, 100 wide, and the next at x 100, the
  // test 100 < 100 fails. The int sums cannot overflow, because the places compared have already
  // been found to fit on the panel.
  bool overlaps(const Rect& o) const {
    return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
  }
};

}  // namespace

// Goes by the name alone, without opening the file, and the case of the extension matters.
bool is_panel_file(const std::string& path) { return std::filesystem::path(path).extension() == ".toml"; }

std::unique_ptr<Panel> read_panel_file(const std::string& path) {
  const Mistakes m{path};
  const std::string source = read_text(path);
  toml::table file;
  try {
    file = toml::parse(source, path);
  } catch (const toml::parse_error& e) {
    m.at(e.source(), std::string(e.description()));
  }
  only_keys(m, file, {"size", "background", "gauge"}, "a panel");
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // An absolute name replaces the folder, by the rules of path joining. Normalising gives
  // "a/../b.gau" and "b.gau" the same text, which matters because Panel::load compares paths as
  // text.
  auto beside_file = [&](const std::string& name) { return (folder / name).lexically_normal().string(); };

  uint32_t background = 0;
  std::optional<Image> picture;
  if (const toml::node* node = file.get("background")) {
    const std::string value = text(m, *node, "background");
    if (const auto c = colour(value)) {
      background = *c;
    } else if (value.starts_with("#")) {
      // A leading # always means a colour, so a mistyped one is reported as such instead of being
      // looked for as a picture file.
      m.at(node->source(), "background '" + value + "' is not a colour #RRGGBB");
    } else {
      try {
        picture = read_png_file(beside_file(value));
      } catch (const HostError& e) {
        m.at(node->source(), e.what());
      }
    }
  }
  std::pair<int, int> size;
  // A given size wins over the picture's own, and set_background then resamples the picture to it.
  if (const toml::node* node = file.get("size")) {
    size = pair_of(m, *node, "size", 1, max_panel_side);
  } else if (picture) {
    size = {picture->width, picture->height};
  } else {
    m.at(file.source(), "the panel has no size = [WIDTH, HEIGHT] (nor a background picture to take it from)");
  }
  auto panel = std::make_unique<Panel>(size.first, size.second, background);
  if (picture) panel->set_background(*picture);

  const toml::node* gauges = file.get("gauge");
  const toml::array* list = gauges ? gauges->as_array() : nullptr;
  if (gauges && (!list || !list->is_array_of_tables()))
    m.at(gauges->source(), "gauge must be tables, each headed [[gauge]]");
  if (!list || list->empty()) m.at(file.source(), "the panel has no [[gauge]]");
  std::vector<std::pair<Rect, int>> taken;  // each gauge's place and its line
  for (const toml::node& entry : *list) {
    // as_table() cannot be null here, since the list was checked to hold only tables.
    const toml::table& g = *entry.as_table();
    only_keys(m, g, {"module", "name", "at", "size"}, "a [[gauge]]");
    const toml::node& module_node = required(m, g, "module", "a [[gauge]]");
    const toml::node& name_node = required(m, g, "name", "a [[gauge]]");
    const toml::node& at_node = required(m, g, "at", "a [[gauge]]");
    const std::string module = beside_file(text(m, module_node, "module"));
    const std::string name = text(m, name_node, "name");
    const auto [x, y] = pair_of(m, at_node, "at", -max_panel_side, max_panel_side);
    // Zeros ask place() for the face's own size.
    std::pair<int, int> drawn{0, 0};
    if (const toml::node* node = g.get("size")) drawn = pair_of(m, *node, "size", 1, max_panel_side);
    try {
      // place() would load the module as well; loading it first puts a load failure on the
      // module's line and leaves errors about the gauge itself to the name's line.
      panel->load(module);
    } catch (const HostError& e) {
      m.at(module_node.source(), e.what());
    }
    const Panel::Placed* placed = nullptr;
    try {
      placed = &panel->place(module, name, x, y, drawn.first, drawn.second);
    } catch (const HostError& e) {
      m.at(name_node.source(), e.what());
    }
    // Taken from the place rather than the file, because the size may have come from the face. The
    // copy also outlives `placed`, which the next place() can invalidate.
    const Rect rect{placed->x, placed->y, placed->width, placed->height};
    if (rect.x < 0 || rect.y < 0 || int64_t(rect.x) + rect.width > size.first ||
        int64_t(rect.y) + rect.height > size.second)
      m.at(at_node.source(), "gauge \"" + name + "\" drawn " + std::to_string(rect.width) + " x " +
                                 std::to_string(rect.height) + " at " + std::to_string(x) + ", " + std::to_string(y) +
                                 " does not fit on the " + std::to_string(size.first) + " x " +
                                 std::to_string(size.second) + " panel");
    for (const auto& [other, line] : taken)
      if (rect.overlaps(other))
        m.at(at_node.source(), "gauge \"" + name + "\" overlaps the gauge placed at line " + std::to_string(line));
    taken.push_back({rect, int(entry.source().begin.line)});
  }
  return panel;
}

}  // namespace host
