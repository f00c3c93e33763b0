/*
 * Turns a TOML panel description into a Panel with its gauges loaded and placed, plus the settings
 * of a feed if the text has one. Values are checked as they are read, through small helpers, and
 * the first mistake ends the reading with a HostError that names the file and usually the line.
 * The background comes before the size, because a picture can supply it, and the size before the
 * gauges, because each must fit on the panel. The caller gets the feed settings only when the
 * whole text has been accepted.
 */
#include "host/panel/panel_file.h"

#include <toml++/toml.h>

#include <arpa/inet.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>

#include "host/feed/feed.h"
#include "host/load/file_bytes.h"
#include "host/base/host_error.h"
#include "host/load/picture_file.h"
#include "host/base/printable.h"
#include "host/base/rect.h"

namespace host {
namespace {

// A panel file larger than this is not one written by hand.
constexpr uint64_t max_panel_file = 1 << 20;

// Mistakes are said of the file and a line.
struct Mistakes {
  std::string file;
  // Never returns, which lets the callers below write `if (!p) m.at(...)` and then use p without
  // another check.
  [[noreturn]] void at(const toml::source_region& where, const std::string& reason) const {
    throw HostError(file + ":" + std::to_string(where.begin.line) + ": " + printable(reason));
  }
};

// Only the keys a table may have: a misspelt key is a mistake, not a
// setting quietly ignored.
void only_keys(const Mistakes& m, const toml::table& table, std::initializer_list<std::string_view> keys,
               const std::string& what) {
  // `list` is built anew for each key but printed only for an unknown one: 'siz' at the top level
  // gives "unknown key 'siz' (a panel has size, background, gauge, feed)".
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
    const auto* number = (*array)[i].as_integer();
    // Compared as 64-bit numbers before the cast, so a huge value is refused and not cut down to
    // an int. as_integer() gives null for a float, so even 10.0 fails.
    if (!number || number->get() < min || number->get() > max) m.at(node.source(), form);
    values[i] = int(number->get());
  }
  return {values[0], values[1]};
}

std::optional<uint32_t> colour(const std::string& text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  uint32_t value = 0;
  for (size_t i = 1; i < 7; ++i) {
    const char c = char(std::tolower(static_cast<unsigned char>(text[i])));
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    // Each digit moves the earlier ones up four bits, so #ff8000 becomes 0xFF8000, red in the high
    // byte. Digits sort before letters in ASCII, so c <= '9' tells the two apart once letters are
    // lower case.
    value = value * 16 + uint32_t(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  return value;
}

std::string read_text(const std::string& path) {
  const std::vector<unsigned char> bytes = read_file_bytes(path, max_panel_file, "");
  return std::string(bytes.begin(), bytes.end());
}

// A finite number, whole or not.
double number(const Mistakes& m, const toml::node& node, const std::string& key) {
  std::optional<double> value;
  if (const auto* i = node.as_integer()) value = double(i->get());
  if (const auto* f = node.as_floating_point()) value = f->get();
  // TOML allows inf and nan as floats; both are refused here, as is anything that is not a number.
  if (!value || !std::isfinite(*value)) m.at(node.source(), key + " must be a finite number");
  return *value;
}

uint32_t variable_id(const Mistakes& m, const toml::node& node, const std::string& key) {
  const auto* id = node.as_integer();
  if (!id || id->get() < 1 || id->get() > int64_t(UINT32_MAX))
    m.at(node.source(), key + " must be a variable's number, a whole number from 1 to 4294967295");
  return uint32_t(id->get());
}

// "A.B.C.D" (or "localhost"), a dotted IPv4 address.
std::string address(const Mistakes& m, const toml::node& node, std::string text, const std::string& key) {
  // inet_pton takes only dotted IPv4 text and looks no names up, so localhost is the one name that
  // works, by being replaced first.
  if (text == "localhost") text = "127.0.0.1";
  in_addr parsed{};
  if (inet_pton(AF_INET, text.c_str(), &parsed) != 1)
    m.at(node.source(), key + " '" + text + "' is not an IPv4 address such as 127.0.0.1");
  return text;
}

// "HOST:PORT"; port 0 (any free port) where `any_port` allows it.
FeedAddress host_and_port(const Mistakes& m, const toml::node& node, const std::string& key, bool any_port = false) {
  const std::string value = text(m, node, key);
  const size_t colon = value.rfind(':');
  const std::string form = key + " must be \"ADDRESS:PORT\", such as \"127.0.0.1:5500\"";
  if (colon == std::string::npos) m.at(node.source(), form);
  const std::string port = value.substr(colon + 1);
  // Length and digits are tested before std::stoi, which would throw on an empty or wordy port;
  // five digits make at most 99999, which fits an int, and 70000 is then caught by the 65535
  // limit.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(port) < (any_port ? 0 : 1) || std::stoi(port) > 65535)
    m.at(node.source(), form + ", the port from " + (any_port ? "0 (any free port)" : "1") + " to 65535");
  return {address(m, node, value.substr(0, colon), key), uint16_t(std::stoi(port))};
}

// The most fields a feed may list.
constexpr size_t max_feed_fields = 512;

FeedField feed_field(const Mistakes& m, const toml::table& f) {
  only_keys(m, f, {"name", "variable", "scale", "offset", "threshold", "table"}, "a [[feed.field]]");
  FeedField field;
  if (const toml::node* node = f.get("name")) field.name = text(m, *node, "name");
  if (const toml::node* node = f.get("variable")) field.variable = variable_id(m, *node, "variable");
  const toml::node* scale = f.get("scale");
  const toml::node* offset = f.get("offset");
  const toml::node* threshold = f.get("threshold");
  const toml::node* table = f.get("table");
  // scale and offset count as one rule, so a field may have either or both, but not together with
  // a threshold or a table.
  if (int(bool(scale || offset)) + int(bool(threshold)) + int(bool(table)) > 1)
    m.at(f.source(), "a [[feed.field]] has one rule: scale and offset, or threshold, or table");
  if ((scale || offset || threshold || table) && !field.variable)
    m.at(f.source(), "a [[feed.field]] with a rule needs the variable it sets");
  if (scale) field.scale = number(m, *scale, "scale");
  if (offset) field.offset = number(m, *offset, "offset");
  if (threshold) {
    field.rule = FeedField::Rule::threshold;
    field.threshold = number(m, *threshold, "threshold");
  }
  if (table) {
    field.rule = FeedField::Rule::table;
    const std::string form = "table must be points [[IN, OUT], ...], at least two, IN rising";
    const auto* points = table->as_array();
    if (!points || points->size() < 2 || points->size() > 1000) m.at(table->source(), form);
    for (const toml::node& point : *points) {
      const auto* pair = point.as_array();
      if (!pair || pair->size() != 2) m.at(point.source(), form);
      const double in = number(m, (*pair)[0], "a table's IN"), out = number(m, (*pair)[1], "a table's OUT");
      // IN must rise strictly: after [10, 1], a point [10, 2] fails because 10 <= 10.
      if (!field.table.empty() && in <= field.table.back().first) m.at(point.source(), form);
      field.table.push_back({in, out});
    }
  }
  return field;
}

FeedConfig feed_config(const Mistakes& m, const toml::node& node) {
  const toml::table* t = node.as_table();
  if (!t) m.at(node.source(), "feed must be a table headed [feed]");
  only_keys(m, *t, {"protocol", "listen", "from", "send_to", "send", "field"}, "[feed]");
  FeedConfig feed;
  feed.line = int(t->source().begin.line);
  if (const toml::node* p = t->get("protocol")) {
    feed.protocol = text(m, *p, "protocol");
    // The protocol is made only to learn whether the name is known, and is discarded at once.
    if (!make_feed_protocol(feed.protocol))
      m.at(p->source(), "no feed protocol \"" + feed.protocol + "\" (there is " + feed_protocol_names() + ")");
  }
  if (const toml::node* l = t->get("listen")) feed.listen = host_and_port(m, *l, "listen", true);
  if (const toml::node* f = t->get("from")) {
    const auto* list = f->as_array();
    if (!list || list->empty() || list->size() > 64) m.at(f->source(), "from must be a list of addresses, such as [\"127.0.0.1\"]");
    // A given list replaces whatever FeedConfig starts with and does not add to it.
    feed.from.clear();
    for (const toml::node& a : *list) feed.from.push_back(address(m, a, text(m, a, "from"), "from"));
  }
  const toml::node* fields = t->get("field");
  const toml::array* list = fields ? fields->as_array() : nullptr;
  // is_array_of_tables() is what lets as_table() be dereferenced for each field below. If the key
  // is missing altogether, the message falls back to the line of [feed].
  if (!list || !list->is_array_of_tables() || list->empty())
    m.at(fields ? fields->source() : t->source(), "[feed] needs its fields, one [[feed.field]] each, in the order they come");
  if (list->size() > max_feed_fields)
    m.at(fields->source(), "[feed] lists more than " + std::to_string(max_feed_fields) + " fields");
  for (const toml::node& f : *list) feed.fields.push_back(feed_field(m, *f.as_table()));
  const toml::node* send_to = t->get("send_to");
  const toml::node* send = t->get("send");
  if (bool(send_to) != bool(send)) m.at(t->source(), "[feed] sends back with both send_to and send, or neither");
  if (send_to) {
    feed.send_to = host_and_port(m, *send_to, "send_to");
    const auto* ids = send->as_array();
    if (!ids || ids->empty() || ids->size() > 64) m.at(send->source(), "send must be a list of variables, such as [45, 54]");
    for (const toml::node& id : *ids) {
      const uint32_t v = variable_id(m, id, "send");
      // Counts the fields that set this variable. `linear` holds the verdict on the last one
      // found, which is enough, since more than one is refused anyway. A scale of 0 turns every
      // input into the offset, so the input could not be worked back from the variable.
      int setting = 0;
      bool linear = true;
      for (const FeedField& field : feed.fields)
        if (field.variable == v) {
          ++setting;
          linear = field.rule == FeedField::Rule::linear && field.scale != 0;
        }
      if (setting > 1 || !linear)
        m.at(id.source(), "variable " + std::to_string(v) +
                              " cannot be sent back: only a variable one field sets, by scale and offset (not 0), can");
      feed.send.push_back(v);
    }
  }
  return feed;
}

}  // namespace

// Judged by the name alone, whether or not the file exists, and with case: main.toml counts,
// main.TOML does not.
bool is_panel_file(const std::string& path) { return std::filesystem::path(path).extension() == ".toml"; }

std::unique_ptr<Panel> read_panel_file(const std::string& path, std::optional<FeedConfig>* feed) {
  return read_panel_text(read_text(path), path, feed);
}

std::unique_ptr<Panel> read_panel_text(const std::string& source, const std::string& path,
                                       std::optional<FeedConfig>* feed) {
  const Mistakes m{path};
  // Repeated here for callers that hand over the text directly and never pass through read_text().
  if (source.size() > max_panel_file)
    throw HostError(path + ": larger than " + std::to_string(max_panel_file) + " bytes, not a panel file");
  toml::table file;
  try {
    file = toml::parse(source, path);
  } catch (const toml::parse_error& e) {
    m.at(e.source(), std::string(e.description()));
  }
  only_keys(m, file, {"size", "background", "gauge", "feed"}, "a panel");
  std::optional<FeedConfig> feed_read;
  // Read even if the caller wants no feed, so a mistake in [feed] is reported either way.
  if (const toml::node* node = file.get("feed")) feed_read = feed_config(m, *node);
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // Names are taken relative to the panel file's folder; an absolute one keeps its own root.
  // Normalising matters to Panel::load, which compares paths as text: from panels/a.toml, ../m/x
  // and ../m/y/../x both become m/x and so name one module. The disk is not consulted, so symbolic
  // links stay unresolved.
  auto beside_file = [&](const std::string& name) { return (folder / name).lexically_normal().string(); };

  uint32_t background = 0;
  std::optional<Image> picture;
  if (const toml::node* node = file.get("background")) {
    const std::string value = text(m, *node, "background");
    if (const auto c = colour(value)) {
      background = *c;
    } else if (value.starts_with("#")) {
      // Any other text starting with # is taken for a mistyped colour, so a picture's name cannot
      // be written with # first.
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
  // A stated size wins over the picture's; the picture is then resampled to it by
  // set_background().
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
    const toml::table& g = *entry.as_table();
    only_keys(m, g, {"module", "name", "at", "size"}, "a [[gauge]]");
    const toml::node& module_node = required(m, g, "module", "a [[gauge]]");
    const toml::node& name_node = required(m, g, "name", "a [[gauge]]");
    const toml::node& at_node = required(m, g, "at", "a [[gauge]]");
    const std::string module = beside_file(text(m, module_node, "module"));
    const std::string name = text(m, name_node, "name");
    const auto [x, y] = pair_of(m, at_node, "at", -max_panel_side, max_panel_side);
    std::pair<int, int> drawn{0, 0};
    if (const toml::node* node = g.get("size")) drawn = pair_of(m, *node, "size", 1, max_panel_side);
    try {
      // Loading is a step of its own so that a bad file is blamed on the module's line and a
      // missing gauge on the name's; place() then finds the module already loaded.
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
    // Built from what place() returned, because without a size `drawn` is still 0 x 0 and only the
    // place holds the face's size. It is a copy, since `placed` may dangle after the next place().
    const Rect rect{placed->x, placed->y, placed->width, placed->height};
    if (!Rect{0, 0, size.first, size.second}.holds(rect))
      m.at(at_node.source(), "gauge \"" + name + "\" drawn " + std::to_string(rect.width) + " x " +
                                 std::to_string(rect.height) + " at " + std::to_string(x) + ", " + std::to_string(y) +
                                 " does not fit on the " + std::to_string(size.first) + " x " +
                                 std::to_string(size.second) + " panel");
    // Each new gauge is compared with all the earlier ones, so gauges of an accepted file do not
    // overlap at their placed size; one gauge may still appear twice, side by side.
    for (const auto& [other, line] : taken)
      if (rect.intersects(other))
        m.at(at_node.source(), "gauge \"" + name + "\" overlaps the gauge placed at line " + std::to_string(line));
    taken.push_back({rect, int(entry.source().begin.line)});
  }
  // Written last, so a mistake leaves the caller's value untouched; a panel without [feed] empties
  // it.
  if (feed) *feed = std::move(feed_read);
  return panel;
}

}  // namespace host
