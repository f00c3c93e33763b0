// gaugehost soak MODULE.gau|PANEL.toml [GAUGE...] [--steps N] [--seed S]
// [--replay FILE]: drives a module's gauges (or a panel's, all playing one
// simulator) with a seeded random sequence of steps (frames,
// hostile variable values, clicks held for a while, redraws, kill and
// re-install, reload) and checks after every step what must always hold.
// The sequence is drawn again from the seed rather than kept, so a long
// soak runs in bounded memory. The first violation stops it; the steps that
// led there are shrunk (steps dropped while the same violation stays) and
// printed in the step language, which --replay and render --steps read.
#include <bit>
#include <chrono>
#include <deque>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <tuple>

#include "host/module/gauge_calls.h"
#include "host/base/hex.h"
#include "host/records/record_writer.h"
#include "host/steps/step_runner.h"
#include "host/steps/step_language.h"
#include "tools/gaugehost/commands/commands.h"
#include "tools/gaugehost/common/cli.h"
#include "tools/gaugehost/common/variables_read.h"
#include "tools/gaugehost/commands/soak_rules.h"
#include "tools/gaugehost/common/stage.h"

namespace gaugehost {
namespace {

namespace rec = host::records;

// Frames a random click is held at most: long enough for a knob to repeat
// ten times after the host's delay.
constexpr int max_hold = host::click_repeat_delay_frames + 10 * host::click_repeat_interval_frames;

using host::Step;

// ----- random sequences, the same on every machine -----

// The standard fixes mt19937_64's output but not its distributions', so
// ranges are mapped here.
class Random {
 public:
  explicit Random(uint64_t seed) : engine_(seed) {}
  uint64_t below(uint64_t n) { return engine_() % n; }
  int between(int low, int high) { return low + int(below(uint64_t(high - low + 1))); }
  template <typename T, size_t N>
  const T& pick(const T (&items)[N]) { return items[below(N)]; }
  template <typename T>
  const T& pick(const std::vector<T>& items) { return items[below(items.size())]; }

 private:
  std::mt19937_64 engine_;
};

constexpr uint64_t bits_of(double value) { return std::bit_cast<uint64_t>(value); }

// Values a simulator variable may hold after a failed computation, far
// outside any range, or at the edges of angles, and ordinary ones; the
// known variables' own range ends and typical values join them.
constexpr uint64_t hostile_values[] = {
    0x7FF8000000000000,  // quiet NaN
    0x7FF0000000000001,  // signalling NaN
    0x7FF0000000000000, 0xFFF0000000000000,  // +infinity, -infinity
    bits_of(0.0), bits_of(-0.0),
    0x0000000000000001,  // the smallest subnormal
    bits_of(1e300), bits_of(-1e300), bits_of(2147483648.0), bits_of(-2147483648.0), bits_of(4294967296.0),
    bits_of(-4294967296.0), bits_of(-1.0), bits_of(0.5), bits_of(359.5), bits_of(360.0), bits_of(720.0),
    bits_of(-360.0), bits_of(1.0), bits_of(2.0), bits_of(3.0), bits_of(45.0), bits_of(90.0), bits_of(180.0),
    bits_of(270.0), bits_of(359.0),
};

std::vector<uint64_t> values_to_try() {
  std::vector<uint64_t> values(std::begin(hostile_values), std::end(hostile_values));
  for (double value : host::known_values()) values.push_back(bits_of(value));
  return values;
}
// The edges of a 32-bit integer variable, and its meaningful values.
constexpr int32_t integer_values[] = {INT32_MIN, INT32_MIN + 1, -2, -1, 0, 1, 2, 3, INT32_MAX - 1, INT32_MAX};

// ----- what a gauge offers to the soak -----

struct GaugeFacts {
  std::vector<uint32_t> variables;  // every variable the gauge reads
  std::vector<host::ClickArea> areas;
  int width = 0, height = 0;        // the face
};

Step random_step(Random& random, const std::vector<std::string>& gauges, const std::map<std::string, GaugeFacts>& facts) {
  Step s;
  s.gauge = gauges[random.below(gauges.size())];
  const GaugeFacts& f = facts.at(s.gauge);
  const uint64_t roll = random.below(10000);
  if (roll < 4300) {
    s.kind = Step::Kind::frame;
  } else if (roll < 7600 && !f.variables.empty()) {
    s.kind = Step::Kind::set;
    s.raw = true;
    s.id = f.variables[random.below(f.variables.size())];
    if (host::VariableStore::is_integer(s.id)) {
      s.bits = uint32_t(random.pick(integer_values));
    } else if (random.below(4) == 0) {
      s.bits = bits_of(double(random.between(-400000, 400000)) / 1000.0);  // an ordinary value
    } else {
      static const std::vector<uint64_t> values = values_to_try();
      s.bits = random.pick(values);
    }
  } else if (roll < 9500) {
    s.kind = Step::Kind::click;
    s.hold = random.below(3) == 0 ? random.between(0, max_hold) : 0;
    if (!f.areas.empty() && random.below(4) != 0) {  // inside an area
      const host::ClickArea& a = f.areas[random.below(f.areas.size())];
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
  if (s.kind == Step::Kind::set || s.kind == Step::Kind::reload) s.gauge.clear();
  return s;
}

// ----- the run and its checks -----

// A violation, and what makes two of them the same when a sequence is
// shrunk: the gauge and the check or call, not the values.
struct Violation : std::runtime_error {
  Violation(std::string kind, const std::string& message) : std::runtime_error(message), kind(std::move(kind)) {}
  std::string kind;
};

// A record's bytes as loaded, and which of them the module may change.
struct RecordBytes {
  std::string what;
  uint32_t address = 0;
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> fixed;  // per byte: the bits the module must leave alone
};

class Soak {
 public:
  // A module's or a panel file's gauges: those named, or all of them.
  Soak(const std::string& target, const std::vector<std::string>& gauges) : stage_(Stage::of(target, gauges)) {
    take_records();
  }

  // The steps of a file to replay, every gauge they name checked first: a
  // mistake in the file is the file's (HostError "FILE:LINE: ..."), not a
  // violation of the module.
  std::vector<Step> read_steps(const std::string& path) { return stage_->read_steps(path); }

  void apply(const Step& s) {
    try {
      run(s);
    } catch (const host::HostError& e) {
      // The report names the module file once, in front.
      const std::string message = e.what();
      throw Violation(e.gauge() + ": " + e.call(), e.file().empty() ? message : message.substr(e.file().size() + 2));
    }
  }

 private:
  // The records of every gauge as loaded, which the module must keep.
  void take_records() {
    records_.clear();
    for (const std::string& gauge : stage_->gauge_names()) records_[gauge] = record_bytes(gauge);
  }

  host::ModuleHost& host_of(const std::string& gauge) { return *stage_->host_of(gauge); }
  const host::ModuleHost& host_of(const std::string& gauge) const { return *stage_->host_of(gauge); }
  host::VariableStore& variables() const { return stage_->panel().simulator().variables(); }

  void run(const Step& s) {
    host::StepRunner& runner = stage_->runner();
    if (s.kind == Step::Kind::reload) {
      (void)runner.run(s);
      take_records();
      return;
    }
    if (s.kind == Step::Kind::frames || s.kind == Step::Kind::sweep) {
      (void)runner.run(s);
      for (const std::string& gauge : runner.started()) after_frame(gauge, rule_for(gauge));
      return;
    }
    (void)runner.start_for(s);  // what the step runner starts first, before the state is read
    const GaugeRule* rule = s.names_gauge() ? rule_for(s.gauge) : nullptr;
    double course = -1;
    size_t events_before = 0;
    if (s.kind == Step::Kind::click) {
      host::ModuleHost& host = host_of(s.gauge);
      events_before = host.key_events().size();
      if (rule && rule->course_element >= 0) {
        course = host.needle_value(s.gauge, host.chain(s.gauge).at(rule->course_element));
      }
    }
    (void)runner.run(s);
    switch (s.kind) {
      case Step::Kind::set: return;
      case Step::Kind::frame: return after_frame(s.gauge, rule);
      case Step::Kind::draw: ask_elements(s.gauge); break;
      case Step::Kind::click: check_key_events(s.gauge, rule, events_before, course); break;
      default: break;
    }
    check_records(s.gauge);
  }

  // What must hold after a frame of the gauge.
  void after_frame(const std::string& gauge, const GaugeRule* rule) {
    check_sets(gauge, rule);
    ask_elements(gauge);
    check_records(gauge);
  }

  bool visible(const std::string& gauge, const std::vector<uint32_t>& chain, int index) const {
    return !host_of(gauge).records().element(chain.at(index)).hidden();
  }

  // After a pass: the selected set in view and the other one hidden, and
  // never a TO and a FROM triangle of one set together.
  void check_sets(const std::string& gauge, const GaugeRule* rule) const {
    if (!rule) return;
    const auto chain = host_of(gauge).chain(gauge);
    const SetRule* selected = nullptr;
    if (const auto set = host::selected_set(rule->set_choice, variables()))
      selected = *set == host::LitSet::luminous ? &rule->luminous : &rule->day;
    if (selected) {
      const SetRule& other = selected == &rule->luminous ? rule->day : rule->luminous;
      const std::string name = selected == &rule->luminous ? "luminous" : "day";
      for (int i : selected->shown)
        if (!visible(gauge, chain, i))
          throw Violation(gauge + ": set shown",
                          gauge + ": the " + name + " set is selected but element " + std::to_string(i) + " is hidden");
      for (int i : other.switched)
        if (visible(gauge, chain, i))
          throw Violation(gauge + ": other set hidden", gauge + ": the " + name + " set is selected but element " +
                                                            std::to_string(i) + " of the other set is in view");
    }
    for (const SetRule* set : {&rule->luminous, &rule->day}) {
      if (set->to_triangle >= 0 && visible(gauge, chain, set->to_triangle) && visible(gauge, chain, set->from_triangle))
        throw Violation(gauge + ": triangles", gauge + ": TO and FROM triangles (elements " +
                                                   std::to_string(set->to_triangle) + ", " +
                                                   std::to_string(set->from_triangle) + ") are in view together");
    }
  }

  // Every needle's value and every string's text, as a draw would ask for
  // them, hidden elements included; a text must end within its maximum.
  void ask_elements(const std::string& gauge) {
    host::ModuleHost& host = host_of(gauge);
    const host::RecordView& records = host.records();
    for (uint32_t e : host.chain(gauge)) {
      const uint32_t type = records.element(e).type;
      if (type == rec::element_type::needle) {
        (void)host.needle_value(gauge, e);
      } else if (type == rec::element_type::string) {
        const std::string text = host.element_text(gauge, e);
        const uint32_t max_chars = records.string(e).max_chars;
        if (text.size() > max_chars)
          throw Violation(gauge + ": text length", gauge + ": the text of the string element at " + host::hex(e) +
                                                       " is not ended within its " + std::to_string(max_chars) +
                                                       " characters");
      }
    }
  }

  void check_key_events(const std::string& gauge, const GaugeRule* rule, size_t before, double course) const {
    const auto& events = host_of(gauge).key_events();
    for (size_t i = before; i < events.size(); ++i) {
      const host::KeyEvent& event = events[i];
      if (rule && event.id != host::event_setting(rule->sets_variable))
        throw Violation(gauge + ": key event", gauge + ": sent key event " + std::to_string(event.id) + " (value " +
                                                   std::to_string(event.value) + "), which is not its own");
      // The press steps from the course as it stood, within the range of the
      // variable the event sets; held repeats may start from a course the
      // simulator's value brought in, so only the first counts.
      if (i != before || !rule || !rule->sets_variable) continue;
      const host::SimVariable set = host::variable_info(rule->sets_variable);
      if (course >= set.min && course <= set.max && event.value > set.max)
        throw Violation(gauge + ": knob step", gauge + ": a knob step from course " + std::to_string(int(course)) +
                                                   " gave course " + std::to_string(event.value));
    }
  }

  // ----- record bytes -----

  // The records of a gauge as they stand, and what of them the module must
  // keep (host/records/record_writer.h).
  std::vector<RecordBytes> record_bytes(const std::string& gauge) const {
    const host::ModuleHost& host = host_of(gauge);
    std::vector<RecordBytes> out;
    for (host::KeptRecord& r : host::records_kept(host.records(), host.gauge_header(gauge))) {
      std::vector<uint8_t> bytes = host.read_bytes(r.address, r.kept.size());
      out.push_back({std::move(r.what), r.address, std::move(bytes), std::move(r.kept)});
    }
    return out;
  }

  void check_records(const std::string& gauge) const {
    for (const RecordBytes& r : records_.at(gauge)) {
      const std::vector<uint8_t> now = host_of(gauge).read_bytes(r.address, r.bytes.size());
      for (size_t i = 0; i < now.size(); ++i) {
        if (((now[i] ^ r.bytes[i]) & r.fixed[i]) == 0) continue;
        throw Violation(gauge + ": record " + r.what, gauge + ": the module changed byte " + std::to_string(i) +
                                                          " of " + r.what + " (at " + host::hex(r.address + i) +
                                                          ") from " + host::hex(r.bytes[i], 2) + " to " +
                                                          host::hex(now[i], 2));
      }
    }
  }

  std::unique_ptr<Stage> stage_;
  std::map<std::string, std::vector<RecordBytes>> records_;
};

struct SoakOptions {
  std::string module;
  std::vector<std::string> gauges;
  long long steps = 100000;
  uint64_t seed = 1;
  std::string replay;
};

SoakOptions parse_soak(const Invocation& in) {
  SoakOptions o;
  o.module = in.file();
  o.gauges = in.gauges();
  o.steps = in.whole("--steps", o.steps);
  o.seed = uint64_t(in.whole("--seed", int64_t(o.seed)));
  if (in.given("--replay")) o.replay = *in.last("--replay");
  return o;
}

// The seeded sequence: the same steps for the same seed, module and gauges,
// drawn one at a time.
class Sequence {
 public:
  Sequence(const SoakOptions& o, const std::vector<std::string>& gauges, const std::map<std::string, GaugeFacts>& facts)
      : random_(o.seed), gauges_(gauges), facts_(facts) {}
  Step next() { return random_step(random_, gauges_, facts_); }

 private:
  Random random_;
  const std::vector<std::string>& gauges_;
  const std::map<std::string, GaugeFacts>& facts_;
};

// Whether the steps, run on a freshly loaded module, give a violation of
// that kind; `budget` counts the steps run and stops the search once spent.
bool reproduces(const SoakOptions& o, const std::vector<Step>& steps, const std::string& kind, long long& budget) {
  Soak soak(o.module, o.gauges);
  for (const Step& s : steps) {
    if (--budget < 0) return false;
    try {
      soak.apply(s);
    } catch (const Violation& v) {
      return v.kind == kind;
    }
  }
  return false;
}

// Steps replayed at most while shrinking, and the longest run of steps
// tried whole: a violation that needs more is left to its seed.
constexpr long long shrink_budget = 400'000;
constexpr size_t longest_tried = 200'000;

// Drops steps while the same violation stays: first the longest prefix that
// is not needed, then chunks of halving size.
std::vector<Step> shrink(const SoakOptions& o, std::vector<Step> steps, const std::string& kind) {
  long long budget = shrink_budget;
  for (size_t keep = 1; keep < steps.size(); keep *= 2) {
    std::vector<Step> tail(steps.end() - long(keep), steps.end());
    if (reproduces(o, tail, kind, budget)) {
      steps = std::move(tail);
      break;
    }
    if (budget < 0) return steps;
  }
  for (size_t chunk = steps.size() / 2; chunk >= 1 && budget > 0; chunk /= 2) {
    for (size_t at = 0; at + chunk <= steps.size() && steps.size() > 1 && budget > 0;) {
      std::vector<Step> fewer(steps.begin(), steps.begin() + long(at));
      fewer.insert(fewer.end(), steps.begin() + long(at + chunk), steps.end());
      if (reproduces(o, fewer, kind, budget)) {
        steps = std::move(fewer);
      } else {
        at += chunk;
      }
    }
  }
  return steps;
}

// Reports the violation at step `at` of `steps` (`from`: the seed, or the
// file and line replayed): one line on stderr, and on stdout the steps
// shrunk, ready for --replay.
int report(const SoakOptions& o, long long at, const std::string& from, std::vector<Step> steps, const Violation& v) {
  std::cerr << "gaugehost: soak: " << o.module << ": violation at step " << at << " (" << from << "): " << v.what()
            << "\n";
  const size_t found = steps.size();
  steps = shrink(o, std::move(steps), v.kind);
  std::string command = "gaugehost soak " + o.module;
  for (const std::string& gauge : o.gauges) command += " " + gauge;
  std::cout << "# " << command << ": " << steps.size() << " steps that give the violation at step " << at << " ("
            << from << "), shrunk from " << found << "; replay with: " << command << " --replay FILE\n"
            << host::print_steps(steps);
  return 1;
}

// The first `count` steps of the sequence, when a violation needs them.
std::vector<Step> first_steps(const SoakOptions& o, const std::vector<std::string>& gauges,
                              const std::map<std::string, GaugeFacts>& facts, long long count) {
  Sequence sequence(o, gauges, facts);
  const size_t kept = size_t(std::min<long long>(count, longest_tried));
  std::deque<Step> last;
  for (long long n = 0; n < count; ++n) {
    last.push_back(sequence.next());
    if (last.size() > kept) last.pop_front();
  }
  return {last.begin(), last.end()};
}

// Replays the steps of a file with every check. The gauges start as in the
// soak that printed them: by the step runner's one rule.
int replay(const SoakOptions& o) {
  std::vector<Step> steps;
  std::optional<std::pair<size_t, Violation>> found;
  {
    Soak soak(o.module, o.gauges);
    steps = soak.read_steps(o.replay);
    for (size_t n = 0; n < steps.size() && !found; ++n) {
      try {
        soak.apply(steps[n]);
      } catch (const Violation& v) {
        found.emplace(n, v);
      }
    }
  }  // its emulators gone before the shrinking makes others
  if (!found) {
    std::cout << "soak: " << steps.size() << " steps, 0 violations (replay of " << o.replay << ")\n";
    return 0;
  }
  const auto& [n, violation] = *found;
  return report(o, (long long)n + 1, "replay of " + host::step_place(o.replay, steps[n]),
                {steps.begin(), steps.begin() + long(n) + 1}, violation);
}

// What each gauge driven offers the soak (its inputs, click areas and
// face), found in a stage of its own that is gone before the soak's is
// made: one emulator a module at a time. Fills `gauges` with those driven.
std::map<std::string, GaugeFacts> gauge_facts(const SoakOptions& o, std::vector<std::string>& gauges) {
  std::map<std::string, GaugeFacts> facts;
  std::map<std::string, std::string> modules;  // the file of each gauge
  {
    const std::unique_ptr<Stage> probe = Stage::of(o.module, o.gauges);
    gauges = probe->driven();
    (void)probe->start();  // a version-610 gauge hands its click areas over when it installs
    for (const std::string& gauge : gauges) {
      host::ModuleHost& host = *probe->host_of(gauge);
      GaugeFacts& f = facts[gauge];
      f.areas = host.click_areas(gauge);
      std::tie(f.width, f.height) = host.face_size(gauge);
      modules[gauge] = host.path();
    }
  }
  // The variables each reads, searched in a host of its own, one at a time.
  for (const std::string& gauge : gauges) facts[gauge].variables = variables_read(modules[gauge], gauge);
  return facts;
}

}  // namespace

int cmd_soak(Invocation& in) {
  const SoakOptions o = parse_soak(in);
  if (!o.replay.empty()) return replay(o);

  std::vector<std::string> gauges;
  const std::map<std::string, GaugeFacts> facts = gauge_facts(o, gauges);
  Sequence sequence(o, gauges, facts);
  std::optional<std::pair<long long, Violation>> found;
  {
    Soak soak(o.module, o.gauges);
    const auto began = std::chrono::steady_clock::now();
    auto last_progress = began;
    for (long long n = 0; n < o.steps && !found; ++n) {
      try {
        soak.apply(sequence.next());
      } catch (const Violation& v) {
        found.emplace(n + 1, v);
      }
      const auto now = std::chrono::steady_clock::now();
      if (now - last_progress >= std::chrono::seconds(1)) {
        last_progress = now;
        const double seconds = std::chrono::duration<double>(now - began).count();
        std::cerr << "soak: " << n + 1 << " steps, " << int((n + 1) / seconds) << " steps/s\n";
      }
    }
  }  // its emulators gone before the shrinking makes others
  if (found)
    return report(o, found->first, "seed " + std::to_string(o.seed), first_steps(o, gauges, facts, found->first),
                  found->second);
  std::cout << "soak: " << o.steps << " steps, 0 violations (seed " << o.seed << ")\n";
  return 0;
}

}  // namespace gaugehost
