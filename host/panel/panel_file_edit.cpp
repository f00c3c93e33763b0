#include "host/panel/panel_file_edit.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cstdio>

#include "host/base/host_error.h"
#include "host/panel/panel_file.h"

namespace host {
namespace {

std::string pair_text(int a, int b) { return "[" + std::to_string(a) + ", " + std::to_string(b) + "]"; }

// Whether the node is the array [a, b] of two whole numbers.
bool holds_pair(const toml::node* node, int a, int b) {
  const auto* array = node ? node->as_array() : nullptr;
  if (!array || array->size() != 2) return false;
  const auto* first = (*array)[0].as_integer();
  const auto* second = (*array)[1].as_integer();
  return first && second && first->get() == a && second->get() == b;
}

// The text parsed, with byte offsets for toml++'s places (lines, and
// columns counted in characters, from 1).
class Source {
 public:
  Source(const std::string& text, const std::string& path) : text_(text), path_(path) {
    starts_.push_back(0);
    for (size_t i = 0; i < text_.size(); ++i)
      if (text_[i] == '\n') starts_.push_back(i + 1);
    newline_ = text_.find("\r\n") != std::string::npos && text_.find("\r\n") + 1 == text_.find('\n') ? "\r\n" : "\n";
    try {
      table_ = toml::parse(text_, path_);
    } catch (const toml::parse_error& e) {
      fail(std::to_string(e.source().begin.line) + ": " + std::string(e.description()));
    }
  }

  [[noreturn]] void fail(const std::string& reason) const { throw HostError(path_ + ": " + reason); }

  const toml::table& table() const { return table_; }
  const std::string& text() const { return text_; }
  const std::string& newline() const { return newline_; }
  size_t lines() const { return starts_.size(); }

  // The offset of a line's first byte (lines from 1; one past the last
  // line is the end of the text).
  size_t line_start(size_t line) const { return line <= starts_.size() ? starts_[line - 1] : text_.size(); }
  size_t offset(const toml::source_position& at) const {
    size_t i = line_start(at.line);
    for (size_t c = 1; c < at.column && i < text_.size(); ++c) {
      ++i;
      while (i < text_.size() && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80) ++i;
    }
    return i;
  }
  // Whether a line holds nothing but blanks (a line past the end does not).
  bool blank(size_t line) const {
    if (line < 1 || line > starts_.size() || line_start(line) == text_.size()) return false;
    const size_t end = line_start(line + 1);
    return text_.find_first_not_of(" \t\r\n", line_start(line)) >= end;
  }
  std::string line_text(size_t line) const {
    return text_.substr(line_start(line), line_start(line + 1) - line_start(line));
  }

  // The [[gauge]] tables, in order.
  std::vector<const toml::table*> gauges() const {
    std::vector<const toml::table*> out;
    if (const auto* list = table_.get_as<toml::array>("gauge"))
      for (const toml::node& entry : *list)
        if (const auto* g = entry.as_table()) out.push_back(g);
    return out;
  }
  // A gauge to change: written as a [[gauge]] table, its header on a line
  // of its own.
  const toml::table& gauge(size_t index) const {
    const std::vector<const toml::table*> all = gauges();
    if (index >= all.size())
      fail("no gauge " + std::to_string(index) + " (the file has " + std::to_string(all.size()) +
           " [[gauge]] tables, from 0)");
    const toml::table& g = *all[index];
    std::string header = line_text(g.source().begin.line);
    header.erase(std::remove_if(header.begin(), header.end(), [](char c) { return c == ' ' || c == '\t'; }),
                 header.end());
    if (g.is_inline() || !header.starts_with("[[gauge]]"))
      fail("gauge " + std::to_string(index) + " is not written as a [[gauge]] table");
    return g;
  }
  // The last line a table's keys and values reach (its header if none).
  size_t last_line(const toml::table& t) const {
    size_t last = t.source().begin.line;
    for (const auto& [key, node] : t) last = std::max<size_t>(last, node.source().end.line);
    return last;
  }

 private:
  std::string text_, path_, newline_;
  std::vector<size_t> starts_;
  toml::table table_;
};

// Text replaced at [from, to), the edit's changes made from the back.
struct Splice {
  size_t from, to;
  std::string with;
};

std::string spliced(std::string text, std::vector<Splice> splices) {
  std::sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) { return a.from > b.from; });
  for (const Splice& s : splices) text.replace(s.from, s.to - s.from, s.with);
  return text;
}

// The value of `key` in the table set to [a, b], unless it is already.
void set_pair(const Source& src, const toml::node& node, int a, int b, std::vector<Splice>& out) {
  if (holds_pair(&node, a, b)) return;
  out.push_back({src.offset(node.source().begin), src.offset(node.source().end), pair_text(a, b)});
}

// Whole lines [first, last] removed.
Splice without_lines(const Source& src, size_t first, size_t last) {
  return {src.line_start(first), src.line_start(last + 1), ""};
}

std::string gauge_table(const std::string& nl, const std::string& module, const std::string& name, int x, int y,
                        const std::optional<std::pair<int, int>>& size) {
  std::string t = "[[gauge]]" + nl + "module = " + panel_file_string(module) + nl + "name = " +
                  panel_file_string(name) + nl + "at = " + pair_text(x, y) + nl;
  if (size) t += "size = " + pair_text(size->first, size->second) + nl;
  return t;
}

std::vector<Splice> splices_of(const Source& src, const PlaceGauge& e) {
  std::vector<Splice> out;
  const toml::table& g = src.gauge(e.index);
  const toml::node* at = g.get("at");
  if (!at) src.fail("gauge " + std::to_string(e.index) + " has no at");
  set_pair(src, *at, e.x, e.y, out);
  const toml::node* size = g.get("size");
  if (e.keep_size) return out;
  if (e.size && size) {
    set_pair(src, *size, e.size->first, e.size->second, out);
  } else if (e.size) {  // a line of its own after at's, indented as it is
    const size_t line = at->source().end.line;
    const std::string at_line = src.line_text(at->source().begin.line);
    const std::string indent = at_line.substr(0, at_line.find_first_not_of(" \t"));
    const size_t where = src.line_start(line + 1);
    const bool unended = where == src.text().size() && (where == 0 || src.text().back() != '\n');
    out.push_back({where, where,
                   (unended ? src.newline() : "") + indent + "size = " + pair_text(e.size->first, e.size->second) +
                       (unended ? "" : src.newline())});
  } else if (size) {
    const auto key = std::find_if(g.begin(), g.end(), [](const auto& kv) { return kv.first.str() == "size"; });
    out.push_back(without_lines(src, key->first.source().begin.line, size->source().end.line));
  }
  return out;
}

std::vector<Splice> splices_of(const Source& src, const AddGauge& e) {
  const std::vector<const toml::table*> all = src.gauges();
  const std::string& nl = src.newline();
  const std::string table = gauge_table(nl, e.module, e.name, e.x, e.y, e.size);
  // After the last gauge's lines, or at the end of a file without one; a
  // blank line before it.
  const size_t where = all.empty() ? src.text().size() : src.line_start(src.last_line(*all.back()) + 1);
  const std::string before = src.text().substr(0, where);
  if (before.empty()) return {{where, where, table}};
  return {{where, where, (before.back() == '\n' ? "" : nl) + nl + table}};
}

std::vector<Splice> splices_of(const Source& src, const RemoveGauge& e) {
  const toml::table& g = src.gauge(e.index);
  size_t first = g.source().begin.line, last = src.last_line(g);
  // One of the blank lines around it goes with it, so that the gauges
  // around stay as far apart as before.
  const bool at_end = src.line_start(last + 1) == src.text().size();
  if (src.blank(last + 1) && (first == 1 || src.blank(first - 1)))
    ++last;
  else if (at_end && first > 1 && src.blank(first - 1))
    --first;
  return {without_lines(src, first, last)};
}

std::vector<Splice> splices_of(const Source& src, const SizePanel& e) {
  std::vector<Splice> out;
  if (const toml::node* size = src.table().get("size")) {
    set_pair(src, *size, e.width, e.height, out);
    return out;
  }
  // Before the first key of the file's top, or its first table.
  size_t line = src.lines() + 1;
  for (const auto& [key, node] : src.table()) line = std::min<size_t>(line, key.source().begin.line);
  const size_t where = src.line_start(line);
  out.push_back({where, where, "size = " + pair_text(e.width, e.height) + src.newline()});
  return out;
}

}  // namespace

std::string panel_file_string(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", unsigned(u));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string edit_panel_text(const std::string& text, const std::string& path, const std::vector<PanelEdit>& edits) {
  std::string now = text;
  for (const PanelEdit& edit : edits) {
    const Source src(now, path);
    now = spliced(now, std::visit([&](const auto& e) { return splices_of(src, e); }, edit));
  }
  return now;
}

std::string edit_panel_file(const std::string& text, const std::string& path, const std::vector<PanelEdit>& edits) {
  const std::string edited = edit_panel_text(text, path, edits);
  try {
    (void)read_panel_text(edited, path);
  } catch (const HostError& e) {
    // The reader names a line of the edited text, which its caller has not
    // seen: the reason alone.
    std::string reason = e.what();
    const std::string prefix = path + ":";
    if (reason.starts_with(prefix)) {
      const size_t after_line = reason.find(": ", prefix.size());
      reason = after_line == std::string::npos ? reason.substr(prefix.size()) : reason.substr(after_line + 2);
    }
    throw HostError(path + ": the edited panel would not read: " + reason);
  }
  return edited;
}

}  // namespace host
