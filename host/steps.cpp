/*
 * Turns lines of text into Step values and back. parse_steps hands each line to parse_step, which
 * splits it into words, checks them and builds the step with the static Step functions; print_step
 * writes the line form again. parse_step reports a mistake in its error string, and parse_steps
 * turns that into a HostError with the name and line number. A change to a step's form has to be
 * made in both parse_step and print_step.
 */
#include "host/steps.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/hex.h"
#include "host/host_error.h"
#include "host/number_text.h"

namespace host {
namespace {

const char* const expected =
    "expected frame G, frames N, set ID VALUE, set ID 0xBITS, sweep ID FROM TO N, click G X Y HOLD, draw G, "
    "restart G or reload";

// Empty text is refused first because strtoll would read nothing, leave end at the terminator and
// pass as 0. errno is cleared because strtoll sets it on overflow but does not reset it on
// success. value is written even when the result is false.
bool whole(const std::string& text, long long min, long long max, long long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(text.c_str(), &end, 10);
  return *end == '\0' && errno != ERANGE && value >= min && value <= max;
}

// A number as the C library reads it (nan and inf too), the whole text.
bool decimal(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0';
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

// A click counts only the frames it is held, so one with hold 0 reports 0, as set, draw, restart
// and reload do.
long long Step::frames_run() const {
  switch (kind) {
    case Kind::frame: return 1;
    case Kind::frames:
    case Kind::sweep: return count;
    case Kind::click: return hold;
    default: return 0;
  }
}

bool Step::names_gauge() const {
  return kind == Kind::frame || kind == Kind::click || kind == Kind::draw || kind == Kind::restart;
}

double Step::sweep_value(int k) const {
  // The last frame returns `to` itself, free of rounding error, and a count of 1 ends here too,
  // which keeps the divisor below from being 0. From 0 to 10 in 5 frames gives 0, 2.5, 5, 7.5 and
  // 10.
  if (count <= 1 || k >= count - 1) return to;
  return from + (to - from) * double(k) / double(count - 1);
}

// With plain ==, a step holding a NaN would differ from its own copy, and 0.0 would equal -0.0.
// Fields the kind does not use count as well; the static Step functions leave them at their
// defaults.
bool Step::operator==(const Step& o) const {
  return kind == o.kind && gauge == o.gauge && id == o.id && raw == o.raw && bits == o.bits &&
         std::bit_cast<uint64_t>(value) == std::bit_cast<uint64_t>(o.value) && x == o.x && y == o.y && hold == o.hold &&
         count == o.count && std::bit_cast<uint64_t>(from) == std::bit_cast<uint64_t>(o.from) &&
         std::bit_cast<uint64_t>(to) == std::bit_cast<uint64_t>(o.to);
}

// The switch has no default, so a compiler can warn about a Kind added without a form here; the
// empty string is left for a value outside the enumerators.
std::string print_step(const Step& s) {
  switch (s.kind) {
    case Step::Kind::frame: return "frame " + s.gauge;
    case Step::Kind::set:
      return "set " + std::to_string(s.id) + " " + (s.raw ? hex(s.bits, 16) : number_text(s.value));
    case Step::Kind::click:
      return "click " + s.gauge + " " + std::to_string(s.x) + " " + std::to_string(s.y) + " " + std::to_string(s.hold);
    case Step::Kind::draw: return "draw " + s.gauge;
    case Step::Kind::restart: return "restart " + s.gauge;
    case Step::Kind::reload: return "reload";
    case Step::Kind::frames: return "frames " + std::to_string(s.count);
    case Step::Kind::sweep:
      return "sweep " + std::to_string(s.id) + " " + number_text(s.from) + " " + number_text(s.to) + " " +
             std::to_string(s.count);
  }
  return "";
}

std::string print_steps(const std::vector<Step>& steps) {
  std::string text;
  for (const Step& s : steps) text += print_step(s) + "\n";
  return text;
}

std::optional<Step> parse_step(const std::string& line, std::string& error) {
  // Without a '#', find gives npos and substr keeps the whole line. The cut is made even inside a
  // word, so a gauge name in a step line cannot contain '#', nor a space, since words are split at
  // whitespace.
  const std::string text = line.substr(0, line.find('#'));
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  // An empty error with no step means a blank line or a comment, so text left from an earlier call
  // must not survive.
  error.clear();
  if (words.empty()) return std::nullopt;
  const std::string& verb = words[0];
  auto fail = [&](const std::string& why) -> std::optional<Step> {
    error = why;
    return std::nullopt;
  };
  // words[0] is the verb, so n counts the words after it. Each branch tests this first, so that ||
  // stops before indexing a word the line lacks.
  auto arity = [&](size_t n) { return words.size() == n + 1; };
  if (verb == "frame" || verb == "draw" || verb == "restart") {
    if (!arity(1)) return fail(verb + " takes a gauge name: " + verb + " G");
    return verb == "frame" ? Step::frame(words[1]) : verb == "draw" ? Step::draw(words[1]) : Step::restart(words[1]);
  }
  if (verb == "reload") {
    if (!arity(0)) return fail("reload takes nothing after it");
    return Step::reload();
  }
  if (verb == "set") {
    long long id = 0;
    if (!arity(2) || !whole(words[1], 1, 0xFFFFFFFF, id))
      return fail("set takes a variable from 1 to 4294967295 and a value: set ID VALUE or set ID 0xBITS");
    const std::string& value = words[2];
    // The prefix decides the meaning: 0x10 sets the stored bits to 16, not the number 16.0. A bare
    // 0x goes on to decimal, which reads the 0, stops at the x and refuses it.
    if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
      char* end = nullptr;
      errno = 0;
      const uint64_t bits = std::strtoull(value.c_str() + 2, &end, 16);
      // 18 characters are 0x and 16 digits; the length test also refuses surplus leading zeros,
      // which do not overflow. Signs are looked for because strtoull accepts them and would turn
      // -1 into all ones.
      if (*end != '\0' || errno == ERANGE || value.size() > 18 || value.find_first_of("+- ", 2) != std::string::npos)
        return fail("'" + value + "' is not 8 bytes in hex (0x followed by at most 16 hex digits)");
      return Step::set_raw(uint32_t(id), bits);
    }
    double number = 0;
    if (!decimal(value, number)) return fail("'" + value + "' is not a number");
    return Step::set_number(uint32_t(id), number);
  }
  if (verb == "frames") {
    long long count = 0;
    if (!arity(1) || !whole(words[1], 1, max_step_frames, count))
      return fail("frames takes how many frames, 1 to " + std::to_string(max_step_frames) + ": frames N");
    // The check above limits count to max_step_frames, so the narrowing to int loses nothing.
    return Step::frames(int(count));
  }
  if (verb == "sweep") {
    long long id = 0, count = 0;
    double from = 0, to = 0;
    if (!arity(4) || !whole(words[1], 1, 0xFFFFFFFF, id) || !decimal(words[2], from) || !decimal(words[3], to) ||
        !whole(words[4], 1, max_step_frames, count))
      return fail("sweep takes a variable, two numbers and how many frames (1 to " +
                  std::to_string(max_step_frames) + "): sweep ID FROM TO N");
    return Step::sweep(uint32_t(id), from, to, int(count));
  }
  if (verb == "click") {
    long long x = 0, y = 0, hold = 0;
    // A pixel may be negative; the 32-bit bounds are there so that the casts to int keep the
    // value.
    if (!arity(4) || !whole(words[2], INT32_MIN, INT32_MAX, x) || !whole(words[3], INT32_MIN, INT32_MAX, y) ||
        !whole(words[4], 0, max_step_hold, hold))
      return fail("click takes a gauge, a face pixel and the frames held (0 to " + std::to_string(max_step_hold) +
                  "): click G X Y HOLD");
    return Step::click(words[1], int(x), int(y), int(hold));
  }
  // At least one word was found, so both searches succeed. For "  fly A " they give 2 and 6, and
  // the 5 characters "fly A" are quoted; '\r' is trimmed to keep a CRLF line ending out of the
  // message.
  const size_t first = text.find_first_not_of(" \t"), last = text.find_last_not_of(" \t\r");
  return fail("not a step: '" + text.substr(first, last - first + 1) + "' (" + expected + ")");
}

std::vector<Step> parse_steps(std::istream& in, const std::string& name) {
  std::vector<Step> steps;
  std::string line, error;
  // Blank and comment lines are counted too, so the number in a message is the line's place in the
  // text. The first mistake throws, and the steps read before it are dropped.
  for (int number = 1; std::getline(in, line); ++number) {
    if (std::optional<Step> step = parse_step(line, error)) {
      steps.push_back(std::move(*step));
    } else if (!error.empty()) {
      throw HostError(name + ":" + std::to_string(number) + ": " + error);
    }
  }
  return steps;
}

std::vector<Step> read_steps_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw HostError("cannot open " + path + ": " + std::strerror(errno));
  return parse_steps(in, path);
}

}  // namespace host
