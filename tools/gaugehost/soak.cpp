// gaugehost soak MODULE.gau [GAUGE...] [--steps N] [--seed S] [--replay FILE]:
// drives a module's gauges with a seeded random sequence of steps (frames,
// hostile variable values, clicks held for a while, redraws, kill and
// re-install, reload) and checks after every step what must always hold.
// The first violation stops it with the steps that led there, in the form
// --replay reads back.
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

#include "frame/convert.h"
#include "host/hex.h"
#include "host/records.h"
#include "tools/gaugehost/cli.h"
#include "tools/gaugehost/gauge_inputs.h"
#include "tools/gaugehost/soak_rules.h"

namespace gaugehost {
namespace {

namespace rec = host::records;

using host::lighting_variable;
using host::power_variable;
// Bounds both the random clicks and those read by parse_step, so each hold the soak generates can
// be replayed.
constexpr int max_hold = 30;

// ----- steps -----

struct Step {
  enum class Kind { frame, set, click, draw, restart, reload } kind = Kind::frame;
  // random_step fills this in for set and reload as well, but run doesn't use it there and
  // describe leaves it out.
  std::string gauge;   // all but set and reload
  uint32_t id = 0;     // set: the variable
  // Kept as raw bits, not as a double, so that a particular NaN comes back from a replay file bit
  // for bit.
  uint64_t bits = 0;   // set: its 8 bytes
  int x = 0, y = 0;    // click: the face pixel
  int hold = 0;        // click: frames held
};

// One line per step; parse_step reads it back.
std::string describe(const Step& s) {
  switch (s.kind) {
    case Step::Kind::frame: return "frame " + s.gauge;
    case Step::Kind::set: return "set " + std::to_string(s.id) + " " + host::hex(s.bits, 16);
    case Step::Kind::click:
      return "click " + s.gauge + " " + std::to_string(s.x) + " " + std::to_string(s.y) + " " + std::to_string(s.hold);
    case Step::Kind::draw: return "draw " + s.gauge;
    case Step::Kind::restart: return "restart " + s.gauge;
    case Step::Kind::reload: return "reload";
  }
  // Not reached for the named kinds, since each case above returns.
  return "";
}

// Reads one trimmed line of a replay file. The checks gather in ok, so an unknown word, a missing
// field and a value out of range all end in the same error, which starts with the caller's file
// and line number.
Step parse_step(const std::string& line, const std::string& where) {
  std::istringstream in(line);
  std::string word, extra;
  Step s;
  in >> word;
  bool ok = true;
  if (word == "frame" || word == "draw" || word == "restart") {
    s.kind = word == "frame" ? Step::Kind::frame : word == "draw" ? Step::Kind::draw : Step::Kind::restart;
    ok = bool(in >> s.gauge);
  } else if (word == "set") {
    std::string bits;
    ok = bool(in >> s.id >> bits);
    char* end = nullptr;
    // Base 16 accepts the digits with or without a leading 0x: 0x3FF0000000000000 is the double
    // 1.0.
    if (ok) s.bits = std::strtoull(bits.c_str(), &end, 16);
    // The order matters: end is still null if the fields could not be read, and ok being false
    // then keeps it from being dereferenced. The test of *end refuses trailing characters that are
    // not hexadecimal digits.
    ok = ok && s.id != 0 && *end == '\0';
    s.kind = Step::Kind::set;
  } else if (word == "click") {
    ok = bool(in >> s.gauge >> s.x >> s.y >> s.hold) && s.hold >= 0 && s.hold <= max_hold;
    s.kind = Step::Kind::click;
  } else if (word == "reload") {
    s.kind = Step::Kind::reload;
  } else {
    ok = false;
  }
  // Anything left after a complete step is an error too, so "reload now" is refused.
  if (!ok || in >> extra)
    throw host::HostError(where + ": not a step: '" + line +
                          "' (expected frame G, set ID 0xBITS, click G X Y HOLD, draw G, restart G or reload)");
  return s;
}

// ----- random sequences, the same on every machine -----

// The standard fixes mt19937_64's output but not its distributions', so
// ranges are mapped here.
class Random {
 public:
  explicit Random(uint64_t seed) : engine_(seed) {}
  // A value from 0 to n - 1; n must not be 0, as the remainder would be undefined.
  uint64_t below(uint64_t n) { return engine_() % n; }
  // Both ends are included: between(-8, 108) has 117 possible values, from -8 + 0 to -8 + 116.
  // high must not be less than low, and high - low + 1 must fit an int.
  int between(int low, int high) { return low + int(below(uint64_t(high - low + 1))); }
  template <typename T, size_t N>
  const T& pick(const T (&items)[N]) { return items[below(N)]; }

 private:
  // Each draw advances this state, so adding, removing or reordering draws in random_step changes
  // the steps that a given seed produces.
  std::mt19937_64 engine_;
};

constexpr uint64_t bits_of(double value) { return std::bit_cast<uint64_t>(value); }

// Values a simulator variable may hold after a failed computation, far
// outside any range, or at the edges of angles, and ordinary ones.
constexpr uint64_t hostile_values[] = {
    0x7FF8000000000000,  // quiet NaN
    0x7FF0000000000001,  // signalling NaN
    0x7FF0000000000000, 0xFFF0000000000000,  // +infinity, -infinity
    bits_of(0.0), bits_of(-0.0),
    0x0000000000000001,  // the smallest subnormal
    bits_of(1e300), bits_of(-1e300), bits_of(2147483648.0), bits_of(-2147483648.0), bits_of(4294967296.0),
    bits_of(-4294967296.0), bits_of(-1.0), bits_of(0.5), bits_of(359.5), bits_of(360.0), bits_of(720.0),
    bits_of(-360.0), bits_of(1.0), bits_of(2.0), bits_of(3.0), bits_of(45.0), bits_of(90.0), bits_of(180.0),
    bits_of(270.0), bits_of(359.0), bits_of(16380.0), bits_of(32760.0), bits_of(4366.0), bits_of(117882.0),
};
// The edges of a 32-bit integer variable, and its meaningful values.
constexpr int32_t integer_values[] = {INT32_MIN, INT32_MIN + 1, -2, -1, 0, 1, 2, 3, INT32_MAX - 1, INT32_MAX};

// ----- what a gauge offers to the soak -----

struct GaugeFacts {
  std::vector<uint32_t> variables;  // every variable the gauge reads
  std::vector<host::ClickArea> areas;
  int width = 0, height = 0;        // the face
};

// Makes one step from a roll of 0 to 9999: 43% frames, 33% variable sets, 19% clicks, 2% draws,
// 2.95% restarts and 0.05% reloads, or about 50 reloads in the default 100000 steps. For a gauge
// that reads no variables the rolls meant for sets become clicks.
Step random_step(Random& random, const std::vector<std::string>& gauges, const std::map<std::string, GaugeFacts>& facts) {
  Step s;
  // The list must not be empty, and each name in it needs an entry in facts, or at() throws.
  s.gauge = gauges[random.below(gauges.size())];
  const GaugeFacts& f = facts.at(s.gauge);
  const uint64_t roll = random.below(10000);
  if (roll < 4300) {
    s.kind = Step::Kind::frame;
  } else if (roll < 7600 && !f.variables.empty()) {
    s.kind = Step::Kind::set;
    s.id = f.variables[random.below(f.variables.size())];
    if (host::VariableStore::is_integer(s.id)) {
      // The cast to uint32_t fills the upper four bytes with zeros instead of extending the sign:
      // -1 becomes 0x00000000FFFFFFFF.
      s.bits = uint32_t(random.pick(integer_values));
    } else if (random.below(4) == 0) {
      // Covers -400 to 400 in thousandths; a draw of 45125 gives 45.125.
      s.bits = bits_of(double(random.between(-400000, 400000)) / 1000.0);  // an ordinary value
    } else {
      s.bits = random.pick(hostile_values);
    }
  } else if (roll < 9500) {
    s.kind = Step::Kind::click;
    // About a third of the clicks draw a hold from 0 to max_hold; the rest are not held.
    s.hold = random.below(3) == 0 ? random.between(0, max_hold) : 0;
    if (!f.areas.empty() && random.below(4) != 0) {  // inside an area
      const host::ClickArea& a = f.areas[random.below(f.areas.size())];
      // An area at x = 5 with width 20 gives 5 to 24. The max keeps the range valid for a width of
      // 0, where x itself is used.
      s.x = a.x + random.between(0, std::max(0, a.width - 1));
      s.y = a.y + random.between(0, std::max(0, a.height - 1));
    } else {  // anywhere on the face, and a little beyond it
      s.x = random.between(-8, f.width + 8);
      s.y = random.between(-8, f.height + 8);
    }
  } else if (roll < 9700) {
    s.kind = Step::Kind::draw;
  } else if (roll < 9995) {
    s.kind = Step::Kind::restart;
  } else {
    s.kind = Step::Kind::reload;
  }
  return s;
}

// ----- the run and its checks -----

struct Violation : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A record's bytes as loaded, and which of them the module may change.
struct RecordBytes {
  std::string what;
  uint32_t address = 0;
  std::vector<uint8_t> bytes;
  // A set bit is guarded and a clear bit is ignored: 0xFF guards the whole byte, 0 leaves it free.
  std::vector<uint8_t> fixed;  // per byte: the bits the module must leave alone
};

// Runs steps on its own host and compares the module's memory with snapshots taken at load. The
// host's module, the started gauges and the snapshots belong together, so load() renews all three.
// A step on a gauge starts it if needed, acts on it, runs the checks that fit the kind of step and
// ends with check_records.
class Soak {
 public:
  explicit Soak(const std::string& path) : path_(path) { load(); }

  // An error the host raises during a step counts as a finding, so it becomes a Violation and gets
  // reported with the steps before it. An error from the first load, in the constructor, stays a
  // HostError.
  void apply(const Step& s) {
    try {
      run(s);
    } catch (const host::HostError& e) {
      throw Violation(e.what());
    }
  }

 private:
  // The snapshots are taken before a gauge starts, so a change the module makes while starting is
  // caught by the first check_records too. Clearing started_ makes each gauge start again at its
  // next step.
  void load() {
    host_.load(path_);
    started_.clear();
    records_.clear();
    for (const std::string& gauge : host_.gauge_names()) records_[gauge] = record_bytes(gauge);
  }

  void ensure_started(const std::string& gauge) {
    // A replay file can name any gauge, and a header address of 0 means the module has none by
    // that name.
    if (host_.gauge_header(gauge) == 0) throw Violation("the module has no gauge \"" + gauge + "\"");
    // insert reports true only for a name not yet in the set, so a gauge is started once per load.
    if (started_.insert(gauge).second) host_.start(gauge);
  }

  // Reload and set return early because they belong to no gauge. What a set does to a gauge
  // therefore shows at that gauge's next step, and a set placed before its first step is in force
  // when it starts.
  void run(const Step& s) {
    if (s.kind == Step::Kind::reload) {
      load();
      return;
    }
    if (s.kind == Step::Kind::set) {
      host_.set_raw(s.id, s.bits);
      return;
    }
    ensure_started(s.gauge);
    // Null for a gauge without a rule; the checks below then skip what depends on one.
    const GaugeRule* rule = rule_for(s.gauge);
    switch (s.kind) {
      case Step::Kind::frame:
        host_.frame(s.gauge);
        // Looks at the hidden bits as the pass left them, before ask_elements asks for values and
        // texts.
        check_sets(s.gauge, rule);
        ask_elements(s.gauge);
        break;
      case Step::Kind::draw:
        (void)host_.render(s.gauge);
        ask_elements(s.gauge);
        break;
      case Step::Kind::restart:
        // The gauge is running again after the pair, so its entry in started_ stays true.
        host_.kill(s.gauge);
        host_.start(s.gauge);
        break;
      case Step::Kind::click: {
        // Read before the click, which may change it. The value -1 stands for a course that is not
        // known and turns off the range check in check_key_events.
        const double course = rule && rule->course_element >= 0
                                  ? host_.needle_value(s.gauge, host_.chain(s.gauge).at(rule->course_element))
                                  : -1;
        // Marks where this click's events will begin in the host's list, so earlier ones are not
        // judged again.
        const size_t before = host_.key_events().size();
        (void)host_.click(s.gauge, s.x, s.y, s.hold);
        check_key_events(s.gauge, rule, before, course);
        break;
      }
      // Set and reload have already returned above.
      default:
        break;
    }
    check_records(s.gauge);
  }

  // index counts along the element chain from 0; at() throws if a rule names an element the chain
  // does not have.
  bool visible(const std::vector<uint32_t>& chain, int index) const {
    return !(host_.read_u32(chain.at(index) + rec::element::image_flags) & rec::image_flag::hidden);
  }

  // After a pass: the selected set in view and the other one hidden, and
  // never a TO and a FROM triangle of one set together.
  void check_sets(const std::string& gauge, const GaugeRule* rule) const {
    if (!rule) return;
    const auto chain = host_.chain(gauge);
    const int32_t power = truncate_to_int32(host_.variables().number(power_variable));
    const int32_t lights = truncate_to_int32(host_.variables().number(lighting_variable));
    const SetRule* selected = nullptr;
    // With this flag, a set is selected only at power 1, and any lights value other than 1 means
    // day. Without it power is not looked at, and lights must be 0 or 1. With power 1 and lights
    // 2, the first kind expects the day set and the second expects nothing.
    if (rule->switches_only_when_powered) {
      if (power == 1) selected = lights == 1 ? &rule->luminous : &rule->day;
    } else if (lights == 0 || lights == 1) {
      selected = lights == 1 ? &rule->luminous : &rule->day;
    }
    // With no set selected, either may be in view, and only the triangle check below applies.
    if (selected) {
      const SetRule& other = selected == &rule->luminous ? rule->day : rule->luminous;
      const char* name = selected == &rule->luminous ? "luminous" : "day";
      for (int i : selected->shown)
        if (!visible(chain, i))
          throw Violation(gauge + ": the " + std::string(name) + " set is selected but element " + std::to_string(i) +
                          " is hidden");
      for (int i : other.switched)
        if (visible(chain, i))
          throw Violation(gauge + ": the " + std::string(name) + " set is selected but element " + std::to_string(i) +
                          " of the other set is in view");
    }
    // Both sets are checked, whichever is selected. A negative to_triangle marks a set without
    // triangles.
    for (const SetRule* set : {&rule->luminous, &rule->day}) {
      if (set->to_triangle >= 0 && visible(chain, set->to_triangle) && visible(chain, set->from_triangle))
        throw Violation(gauge + ": TO and FROM triangles (elements " + std::to_string(set->to_triangle) + ", " +
                        std::to_string(set->from_triangle) + ") are in view together");
    }
  }

  // Every needle's value and every string's text, as a draw would ask for
  // them, hidden elements included; a text must end within its maximum.
  void ask_elements(const std::string& gauge) {
    for (uint32_t e : host_.chain(gauge)) {
      const uint32_t type = host_.read_u32(e + rec::element::type);
      // The value is dropped: the call is made for the errors it may raise, which apply turns into
      // violations.
      if (type == rec::element_type::needle) {
        (void)host_.needle_value(gauge, e);
      } else if (type == rec::element_type::string) {
        const std::string text = host_.element_text(gauge, e);
        const uint32_t max_chars = host_.read_u32(e + rec::string::max_chars);
        // A text of exactly max_chars characters passes: with a maximum of 10, ten are accepted
        // and eleven are a violation.
        if (text.size() > max_chars)
          throw Violation(gauge + ": the text of the string element at " + host::hex(e) + " is not ended within its " +
                          std::to_string(max_chars) + " characters");
      }
    }
  }

  // Judges the events from index before onwards. Without a rule the event's id is not checked, and
  // with a course outside 0 to 359, or NaN, the step is not checked. A first event of 360 from
  // course 359 is a violation, since the knob should have wrapped.
  void check_key_events(const std::string& gauge, const GaugeRule* rule, size_t before, double course) const {
    const auto& events = host_.key_events();
    for (size_t i = before; i < events.size(); ++i) {
      const host::KeyEvent& event = events[i];
      if (rule && event.id != rule->key_event)
        throw Violation(gauge + ": sent key event " + std::to_string(event.id) + " (value " +
                        std::to_string(event.value) + "), which is not its own");
      // The press steps from the course as it stood; held repeats may start
      // from a course the simulator's value brought in, so only the first counts.
      if (i == before && course >= 0 && course <= 359 && event.value > 359)
        throw Violation(gauge + ": a knob step from course " + std::to_string(int(course)) + " gave course " +
                        std::to_string(event.value));
    }
  }

  // ----- record bytes -----

  void add_record(std::vector<RecordBytes>& out, const std::string& what, uint32_t address, uint32_t size,
                  const std::vector<std::pair<uint32_t, uint32_t>>& host_owned = {}) const {
    // All bits start out guarded; the loop then frees the bytes the host writes. A pair is an
    // offset and a length, so {16, 4} frees bytes 16 to 19, and anything past the record's size is
    // ignored.
    RecordBytes r{what, address, host_.read_bytes(address, size), std::vector<uint8_t>(size, 0xFF)};
    for (const auto& [offset, length] : host_owned)
      for (uint32_t i = offset; i < offset + length && i < size; ++i) r.fixed[i] = 0;
    out.push_back(std::move(r));
  }

  // The records of a gauge as the module may never change them: its header,
  // every element but for the hidden bit and the fields the host fills,
  // calibration tables, failure lists and the mouse list.
  std::vector<RecordBytes> record_bytes(const std::string& gauge) const {
    // Must run on freshly loaded records, since whatever it reads becomes the reference for
    // check_records. Pointers are followed here, so the tables and lists an element refers to get
    // snapshots of their own.
    std::vector<RecordBytes> out;
    const uint32_t header = host_.gauge_header(gauge);
    const uint32_t version = host_.read_u32(header + rec::gauge_header::version);
    const bool v700 = version >= 700;
    add_record(out, "the header", header, v700 ? rec::gauge_header::size_700 : rec::gauge_header::size_610);
    const auto chain = host_.chain(gauge);
    std::set<uint32_t> failure_lists;
    for (size_t i = 0; i < chain.size(); ++i) {
      const uint32_t e = chain[i];
      const std::string what = "element " + std::to_string(i);
      const uint32_t type = host_.read_u32(e + rec::element::type);
      // The host refreshes the value of every embedded ModuleVar.
      std::vector<std::pair<uint32_t, uint32_t>> owned;
      for (uint32_t var : rec::embedded_vars(type)) owned.push_back({var + rec::module_var::value, 8});
      // The size for a type the switch does not know: just the part common to all elements is
      // compared.
      uint32_t size = rec::element::size;
      switch (type) {
        case rec::element_type::static_image:
          size = v700 ? rec::static_image::size_700 : rec::static_image::size_610;
          // The host fills in this field, so a change there is not the module's doing.
          owned.push_back({rec::static_image::size_record, 4});
          break;
        case rec::element_type::needle: {
          size = v700 ? rec::needle::size_700 : rec::needle::size_610;
          const uint32_t table = host_.read_u32(e + rec::needle::table);
          // Limits the snapshot when the count is very large; points after the first 256 are not
          // compared.
          const uint32_t points = std::min(host_.read_u32(e + rec::needle::point_count), 256u);
          if (table) add_record(out, what + "'s calibration table", table, points * rec::calibration_point::size);
          break;
        }
        case rec::element_type::string:
          size = rec::string::size;
          owned.push_back({rec::string::text_buffer, 4});
          break;
        case rec::element_type::slider:
          size = rec::slider::size;
          break;
        case rec::element_type::icon:
          size = rec::icon::size;
          break;
        case rec::element_type::sprite:
          size = rec::sprite::size;
          break;
        default:
          break;
      }
      add_record(out, what, e, size, owned);
      // The hidden bit lies in the top byte of the little-endian flags, at offset 3. With the
      // value 0x40000000 used by the records table, the shift gives 0x40 and the guard byte goes
      // from 0xFF to 0xBF. This has to follow the element's own add_record directly, because
      // back() must be the element and not its calibration table.
      out.back().fixed[rec::element::image_flags + 3] &= uint8_t(~(rec::image_flag::hidden >> 24));
      if (const uint32_t list = host_.read_u32(e + rec::element::failures)) failure_lists.insert(list);
    }
    for (uint32_t list : failure_lists) {
      // Counts the records including the closing one, up to 64: keys 5, 7, 0 give n = 3. The
      // closing record is guarded as well, since overwriting its key would lengthen the list.
      uint32_t n = 1;
      while (n < 64 && host_.read_u32(list + (n - 1) * rec::failure_record::size + rec::failure_record::key) != 0) ++n;
      add_record(out, "a failure list", list, n * rec::failure_record::size);
    }
    // The mouse list's address is taken from the header in this version only; for older gauges no
    // mouse list is compared.
    if (v700) {
      if (const uint32_t list = host_.read_u32(header + rec::gauge_header::mouse_rects)) {
        uint32_t n = 1;
        while (n < 64 && host_.read_u32(list + (n - 1) * rec::mouse_rect::size + rec::mouse_rect::kind) !=
                             rec::mouse_rect::end_of_list)
          ++n;
        add_record(out, "the mouse list", list, n * rec::mouse_rect::size);
      }
    }
    return out;
  }

  // Compares the addresses noted at load and follows no pointers, so a module that swaps a table
  // pointer is caught by the change in the element itself. The XOR leaves the changed bits and the
  // mask drops the free ones: 0x40 turning to 0x00 under mask 0xBF gives 0 and passes. Only the
  // given gauge's records are looked at.
  void check_records(const std::string& gauge) const {
    for (const RecordBytes& r : records_.at(gauge)) {
      const std::vector<uint8_t> now = host_.read_bytes(r.address, r.bytes.size());
      for (size_t i = 0; i < now.size(); ++i) {
        if (((now[i] ^ r.bytes[i]) & r.fixed[i]) == 0) continue;
        throw Violation(gauge + ": the module changed byte " + std::to_string(i) + " of " + r.what + " (at " +
                        host::hex(r.address + i) + ") from " + host::hex(r.bytes[i], 2) + " to " + host::hex(now[i], 2));
      }
    }
  }

  // Kept so that a reload step can load the same file again.
  std::string path_;
  host::PanelHost host_;
  // The gauges started since the last load.
  std::set<std::string> started_;
  std::map<std::string, std::vector<RecordBytes>> records_;
};

struct SoakOptions {
  std::string module;
  // Left empty, it means all gauges of the module.
  std::vector<std::string> gauges;
  long long steps = 100000;
  uint64_t seed = 1;
  // When given, the steps come from this file, and gauges, steps and seed play no part in the run.
  std::string replay;
};

SoakOptions parse(const Args& args) {
  if (args.empty()) throw UsageError("soak needs MODULE.gau");
  SoakOptions o;
  o.module = args[0];
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--steps") {
      o.steps = parse_integer(option_value(args, i), 1, 1'000'000'000, "--steps");
    } else if (arg == "--seed") {
      o.seed = uint64_t(parse_integer(option_value(args, i), 0, INT64_MAX, "--seed"));
    } else if (arg == "--replay") {
      o.replay = option_value(args, i);
    } else if (arg.starts_with("-")) {
      throw UsageError("unknown option '" + arg + "'");
    } else {
      o.gauges.push_back(arg);
    }
  }
  return o;
}

// Reports the first violation: one line on stderr, and on stdout the steps
// that led there, ready for --replay.
int report(const SoakOptions& o, const std::vector<std::string>& done, const Violation& v) {
  const std::string from = o.replay.empty() ? "seed " + std::to_string(o.seed) : "replay of " + o.replay;
  // The failing step is already in done, so the size is its number, counted from 1.
  std::cerr << "gaugehost: soak: violation at step " << done.size() << " (" << from << "): " << v.what() << "\n";
  // The leading # makes replay skip this line, so the output can be saved and replayed as it is.
  std::cout << "# gaugehost soak " << o.module << ": the " << done.size() << " steps up to the first violation ("
            << from << "); replay with --replay\n";
  for (const std::string& line : done) std::cout << line << "\n";
  return 1;
}

}  // namespace

// Replays a file or runs a random sequence, both through Soak::apply. Returns 0 when all steps
// pass and report's 1 at the first violation; bad options and unreadable input leave as
// exceptions.
int run_soak(const Args& args) {
  const SoakOptions o = parse(args);
  Soak soak(o.module);
  std::vector<std::string> done;

  if (!o.replay.empty()) {
    std::ifstream in(o.replay);
    if (!in) throw host::HostError("cannot open " + o.replay + ": " + std::strerror(errno));
    std::vector<Step> steps;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      const size_t start = line.find_first_not_of(" \t\r");
      // Blank and comment lines are skipped but still counted by number, so an error names the
      // line as an editor shows it.
      if (start == std::string::npos || line[start] == '#') continue;
      steps.push_back(parse_step(line.substr(start, line.find_last_not_of(" \t\r") - start + 1),
                                 o.replay + ":" + std::to_string(number)));
    }
    // The whole file has been parsed by now, so a malformed line stops the replay before any step
    // runs.
    for (const Step& s : steps) {
      // Noted before it is applied, so that a step that fails is the last line of the report.
      done.push_back(describe(s));
      try {
        soak.apply(s);
      } catch (const Violation& v) {
        return report(o, done, v);
      }
    }
    std::cout << "soak: " << done.size() << " steps, 0 violations (replay of " << o.replay << ")\n";
    return 0;
  }

  // A second host, used just to collect facts, so that starting gauges here leaves the soak's own
  // host untouched. The facts are gathered once and kept for the whole run, reloads included.
  host::PanelHost probe;
  probe.load(o.module);
  // random_step picks by position in this list, so repeating a run by its seed needs the same
  // gauges in the same order.
  std::vector<std::string> gauges = o.gauges.empty() ? probe.gauge_names() : o.gauges;
  std::map<std::string, GaugeFacts> facts;
  for (const std::string& gauge : gauges) {
    if (probe.gauge_header(gauge) == 0) throw host::HostError("no gauge \"" + gauge + "\" in " + o.module);
    GaugeFacts& f = facts[gauge];
    f.variables = variables_read(o.module, gauge);
    // Must come before click_areas, because some gauges hand over their mouse list only while
    // being installed.
    probe.start(gauge);
    f.areas = probe.click_areas(gauge);
    std::tie(f.width, f.height) = probe.face_size(gauge);
  }

  Random random(o.seed);
  const auto began = std::chrono::steady_clock::now();
  auto last_progress = began;
  for (long long n = 0; n < o.steps; ++n) {
    const Step s = random_step(random, gauges, facts);
    done.push_back(describe(s));
    try {
      soak.apply(s);
    } catch (const Violation& v) {
      return report(o, done, v);
    }
    const auto now = std::chrono::steady_clock::now();
    // The clock affects just the progress lines, not the steps. At least a second has passed here,
    // so the division below never meets a zero.
    if (now - last_progress >= std::chrono::seconds(1)) {
      last_progress = now;
      const double seconds = std::chrono::duration<double>(now - began).count();
      std::cerr << "soak: " << n + 1 << " steps, " << int((n + 1) / seconds) << " steps/s\n";
    }
  }
  std::cout << "soak: " << o.steps << " steps, 0 violations (seed " << o.seed << ")\n";
  return 0;
}

}  // namespace gaugehost
