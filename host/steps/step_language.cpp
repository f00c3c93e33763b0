#include "host/steps/step_language.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "host/load/file_bytes.h"
#include "host/base/hex.h"
#include "host/base/host_error.h"
#include "host/base/no_gauge.h"
#include "host/base/number_text.h"
#include "host/base/printable.h"
#include "host/sim/sim_variables.h"

namespace host {
namespace {

// A whole decimal number from min to max, the whole text.
template <typename T>
bool whole(const std::string& text, long long min, long long max, T& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (*end != '\0' || errno == ERANGE || value < min || value > max) return false;
  out = T(value);
  return true;
}

// A number as the C library reads it (nan and inf too), the whole text.
bool decimal(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0';
}

// A word of the file in quotes, as an error shows it.
std::string quoted(const std::string& text) {
  std::string q = "'";
  q += printable(text, 40);
  q += '\'';
  return q;
}

// A set's value: 0x and the 8 stored bytes in hex, or a number.
bool set_value(const std::string& text, Step& s, std::string& why) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    char* end = nullptr;
    errno = 0;
    s.raw = true;
    s.bits = std::strtoull(text.c_str() + 2, &end, 16);
    const bool bytes = *end == '\0' && errno != ERANGE && text.size() <= 18 &&
                       text.find_first_of("+- ", 2) == std::string::npos;
    if (!bytes) why = quoted(text) + " is not 8 bytes in hex (0x followed by at most 16 hex digits)";
    return bytes;
  }
  if (!decimal(text, s.value)) why = quoted(text) + " is not a number";
  return why.empty();
}

// One word after a step's name: how a step's form shows it, how it reads
// into the step (false if it is not one; `why` set when it can say more
// than the form), and how it prints from the step.
struct Word {
  const char* placeholder;
  bool (*read)(const std::string& word, Step& s, std::string& why);
  std::string (*print)(const Step& s);
};

using Text = const std::string&;
const Word gauge_word{"G", [](Text w, Step& s, std::string&) { return s.gauge = w, true; },
                      [](const Step& s) { return s.gauge; }};
const Word variable_word{"ID", [](Text w, Step& s, std::string&) { return whole(w, 1, 0xFFFFFFFF, s.id); },
                         [](const Step& s) { return std::to_string(s.id); }};
const Word value_word{"VALUE", set_value,
                      [](const Step& s) { return s.raw ? hex(s.bits, 16) : number_text(s.value); }};
const Word from_word{"FROM", [](Text w, Step& s, std::string&) { return decimal(w, s.from); },
                     [](const Step& s) { return number_text(s.from); }};
const Word to_word{"TO", [](Text w, Step& s, std::string&) { return decimal(w, s.to); },
                   [](const Step& s) { return number_text(s.to); }};
const Word count_word{"N", [](Text w, Step& s, std::string&) { return whole(w, 1, max_step_frames, s.count); },
                      [](const Step& s) { return std::to_string(s.count); }};
const Word x_word{"X", [](Text w, Step& s, std::string&) { return whole(w, INT32_MIN, INT32_MAX, s.x); },
                  [](const Step& s) { return std::to_string(s.x); }};
const Word y_word{"Y", [](Text w, Step& s, std::string&) { return whole(w, INT32_MIN, INT32_MAX, s.y); },
                  [](const Step& s) { return std::to_string(s.y); }};
const Word hold_word{"HOLD", [](Text w, Step& s, std::string&) { return whole(w, 0, max_step_hold, s.hold); },
                     [](const Step& s) { return std::to_string(s.hold); }};

// The frames a kind of step runs.
enum class Frames { none, one, count, hold };

// The language: one row per kind of step, with its name, its words in
// order, what they are (for a mistake: "NAME takes WHAT: FORM"), the
// frames it runs, and whether it runs gauges (which must have started
// first). What each kind does is in step_runner.cpp.
struct Kind {
  Step::Kind kind;
  const char* name;
  std::vector<const Word*> words;
  std::string takes;
  Frames frames;
  bool runs_gauges;
};

const std::string frames_range = "(1 to " + std::to_string(max_step_frames) + ")";
const Kind kinds[] = {
    {Step::Kind::frame, "frame", {&gauge_word}, "a gauge name", Frames::one, true},
    {Step::Kind::frames, "frames", {&count_word}, "how many frames " + frames_range, Frames::count, true},
    {Step::Kind::sweep, "sweep", {&variable_word, &from_word, &to_word, &count_word},
     "a variable, two numbers and how many frames " + frames_range, Frames::count, true},
    {Step::Kind::set, "set", {&variable_word, &value_word},
     "a variable from 1 to 4294967295 and a value (a number, or 0xBITS: its 8 bytes in hex)", Frames::none, false},
    {Step::Kind::click, "click", {&gauge_word, &x_word, &y_word, &hold_word},
     "a gauge, a face pixel and the frames held (0 to " + std::to_string(max_step_hold) + ")", Frames::hold, true},
    {Step::Kind::draw, "draw", {&gauge_word}, "a gauge name", Frames::none, true},
    {Step::Kind::restart, "restart", {&gauge_word}, "a gauge name", Frames::none, true},
    {Step::Kind::reload, "reload", {}, "nothing after it", Frames::none, false},
};

const Kind& kind_of(Step::Kind kind) {
  return *std::find_if(std::begin(kinds), std::end(kinds), [&](const Kind& k) { return k.kind == kind; });
}

std::string form(const Kind& k) {
  std::string text = k.name;
  for (const Word* w : k.words) text += std::string(" ") + w->placeholder;
  return text;
}

// "frame G, frames N, ... or reload": every form, for a line that is no step.
std::string every_form() {
  std::string text;
  for (size_t i = 0; i < std::size(kinds); ++i)
    text += (i == 0 ? "" : i + 1 == std::size(kinds) ? " or " : ", ") + form(kinds[i]);
  return text;
}

// A step of that kind naming that gauge ("" for none), every other field as
// a fresh step has it.
Step step_of(Step::Kind kind, std::string gauge = "") {
  Step s;
  s.kind = kind;
  s.gauge = std::move(gauge);
  return s;
}

}  // namespace

Step Step::frame(std::string gauge) { return step_of(Kind::frame, std::move(gauge)); }
Step Step::set_number(uint32_t id, double value) {
  Step s = step_of(Kind::set);
  s.id = id;
  s.value = value;
  return s;
}
Step Step::set_raw(uint32_t id, uint64_t bits) {
  Step s = step_of(Kind::set);
  s.id = id;
  s.raw = true;
  s.bits = bits;
  return s;
}
Step Step::click(std::string gauge, int x, int y, int hold) {
  Step s = step_of(Kind::click, std::move(gauge));
  s.x = x;
  s.y = y;
  s.hold = hold;
  return s;
}
Step Step::draw(std::string gauge) { return step_of(Kind::draw, std::move(gauge)); }
Step Step::restart(std::string gauge) { return step_of(Kind::restart, std::move(gauge)); }
Step Step::reload() { return step_of(Kind::reload); }
Step Step::frames(int count) {
  Step s = step_of(Kind::frames);
  s.count = count;
  return s;
}
Step Step::sweep(uint32_t id, double from, double to, int count) {
  Step s = step_of(Kind::sweep);
  s.id = id;
  s.from = from;
  s.to = to;
  s.count = count;
  return s;
}

long long Step::frames_run() const {
  switch (kind_of(kind).frames) {
    case Frames::one: return 1;
    case Frames::count: return count;
    case Frames::hold: return hold;
    case Frames::none: break;
  }
  return 0;
}

bool Step::runs_gauges() const { return kind_of(kind).runs_gauges; }

bool Step::names_gauge() const {
  const auto& words = kind_of(kind).words;
  return std::find(words.begin(), words.end(), &gauge_word) != words.end();
}

double Step::sweep_value(int k) const {
  if (count <= 1 || k >= count - 1) return to;
  if (k <= 0) return from;
  // At the resolution the variable is read with (the simulator's table),
  // so that what a sweep sets, and a recording writes, is a short number.
  return variable_info(id).rounded(from + (to - from) * double(k) / double(count - 1));
}

bool Step::operator==(const Step& o) const {
  return kind == o.kind && gauge == o.gauge && id == o.id && raw == o.raw && bits == o.bits &&
         std::bit_cast<uint64_t>(value) == std::bit_cast<uint64_t>(o.value) && x == o.x && y == o.y && hold == o.hold &&
         count == o.count && std::bit_cast<uint64_t>(from) == std::bit_cast<uint64_t>(o.from) &&
         std::bit_cast<uint64_t>(to) == std::bit_cast<uint64_t>(o.to);
}

std::string print_step(const Step& s) {
  const Kind& k = kind_of(s.kind);
  std::string line = k.name;
  for (const Word* w : k.words) {
    line += ' ';
    line += w->print(s);
  }
  return line;
}

std::string print_steps(const std::vector<Step>& steps) {
  std::string text;
  for (const Step& s : steps) text += print_step(s) + "\n";
  return text;
}

std::optional<Step> parse_step(const std::string& line, std::string& error) {
  const std::string text = line.substr(0, line.find('#'));
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  error.clear();
  if (words.empty()) return std::nullopt;
  const Kind* k = std::find_if(std::begin(kinds), std::end(kinds), [&](const Kind& k) { return words[0] == k.name; });
  if (k == std::end(kinds)) {
    const size_t first = text.find_first_not_of(" \t"), last = text.find_last_not_of(" \t\r");
    error = "not a step: '" + printable(text.substr(first, last - first + 1), 80) + "' (expected " + every_form() + ")";
    return std::nullopt;
  }
  Step s = step_of(k->kind);
  bool read = words.size() == k->words.size() + 1;
  for (size_t i = 0; read && i < k->words.size(); ++i) read = k->words[i]->read(words[i + 1], s, error);
  if (read) return s;
  if (error.empty()) error = std::string(k->name) + " takes " + k->takes + ": " + form(*k);
  return std::nullopt;
}

std::vector<Step> parse_steps(std::istream& in, const std::string& name) {
  std::vector<Step> steps;
  std::string line, error;
  for (int number = 1; std::getline(in, line); ++number) {
    if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);  // a UTF-8 byte order mark
    if (std::optional<Step> step = parse_step(line, error)) {
      step->line = number;
      steps.push_back(std::move(*step));
    } else if (!error.empty()) {
      throw HostError(name + ":" + std::to_string(number) + ": " + error);
    }
  }
  return steps;
}

std::vector<Step> read_steps_file(const std::string& path) {
  const std::vector<unsigned char> bytes = read_file_bytes(path, max_steps_file);
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  return parse_steps(in, path);
}

void check_gauges(const std::vector<Step>& steps, const std::string& name, const std::vector<std::string>& gauges) {
  for (const Step& s : steps) {
    if (!s.names_gauge() || std::find(gauges.begin(), gauges.end(), s.gauge) != gauges.end()) continue;
    throw HostError(step_place(name, s) + ": " + no_gauge(printable(s.gauge, 80), gauges, "", "there are"));
  }
}

std::string step_place(const std::string& name, const Step& step) {
  return step.line > 0 ? name + ":" + std::to_string(step.line) : name;
}

}  // namespace host
