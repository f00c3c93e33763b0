#include "tools/gaugehost/live/live_bench.h"

#include <algorithm>

#include "host/number_text.h"
#include "host/step_runner.h"
#include "tools/gaugehost/live/bench_answers.h"
#include "tools/gaugehost/common/cli.h"
#include "tools/gaugehost/live/file_stamp.h"
#include "tools/gaugehost/common/gauge_inputs.h"
#include "tools/gaugehost/live/held_button.h"
#include "tools/gaugehost/common/shell_word.h"
#include "tools/gaugehost/live/step_record.h"

namespace gaugehost {

using host::Step;

struct LiveBench::Gauge {
  std::string name;
  uint64_t started = 0;  // the order gauges of the module started in
  // The variables it reads as the last load that listed it found them: the
  // sets it records, also while a file that will not load stops the module.
  std::vector<uint32_t> reads;
  uint64_t frames = 0;
  Clock::time_point last_frame{};
  HeldButton button;
  // What `gaugehost render` needs to reproduce the picture: the variables
  // at the start, then the steps; sets made while the button is down are
  // recorded once it is let go, so that they do not split the hold.
  std::vector<std::pair<uint32_t, double>> initial;
  std::vector<Step> steps;
  std::vector<Step> sets_while_held;
  KeyEventLog key_events;
  std::vector<std::string> calls;  // of the last frame or press
  LivePicture picture;
};

struct LiveBench::Module {
  // A gauge of the module as its last load found it.
  struct Listed {
    std::string name;
    uint32_t version = 0;
    std::vector<uint32_t> reads;  // the variables it reads
  };
  std::string path;
  host::PanelHost host;
  bool loaded = false;  // the last load succeeded
  std::string fault;    // why the module stopped; empty while it runs
  uint64_t loads = 0;   // numbers each load, failed ones too
  FollowedFile file;    // the file as the last load found it
  size_t key_events_taken = 0;
  std::vector<Listed> listed;
  // Those started, with their steps; kept over a load after a change, even
  // for a gauge that the file then lacks.
  std::map<std::string, Gauge> gauges;
  uint64_t gauges_started = 0;

  bool lists(const std::string& gauge) const {
    return std::any_of(listed.begin(), listed.end(), [&](const Listed& l) { return l.name == gauge; });
  }
  const std::vector<uint32_t>& reads(const std::string& gauge) const {
    static const std::vector<uint32_t> none;
    const auto at = std::find_if(listed.begin(), listed.end(), [&](const Listed& l) { return l.name == gauge; });
    return at == listed.end() ? none : at->reads;
  }
  Json fault_or_null() const { return fault.empty() ? Json(nullptr) : Json(fault); }
};

LiveBench::LiveBench(const std::vector<std::string>& modules) {
  for (const std::string& path : modules) {
    auto m = std::make_unique<Module>();
    m->path = path;
    m->file.path = path;
    load(*m);
    modules_.push_back(std::move(m));
  }
}

LiveBench::~LiveBench() = default;

void LiveBench::load(Module& m) {
  m.listed.clear();
  m.key_events_taken = 0;
  m.fault.clear();
  m.loaded = false;
  ++m.loads;
  m.file.loading();
  try {
    m.host.load(m.path);
    for (const std::string& gauge : m.host.gauge_names())
      m.listed.push_back({gauge, m.host.gauge_version(gauge), variables_read(m.path, gauge)});
    m.loaded = true;
  } catch (const host::HostError& e) {
    m.listed.clear();
    m.fault = e.what();
    throw;
  }
}

void LiveBench::follow(Module& m) {
  const host::VariableStore variables = m.host.variables();
  for (auto& [name, g] : m.gauges) let_go(g);
  try {
    load(m);
  } catch (const host::HostError&) {
    return;  // stopped with the reason until the file changes again
  }
  replay(m);
  // The replay set the variables as they were when each step was recorded;
  // they are put back as they stand now.
  m.host.variables() = variables;
  m.host.clear_calls();
  m.key_events_taken = m.host.key_events().size();  // the replay's key events are logged already
}

void LiveBench::replay(Module& m) {
  std::vector<Gauge*> started;
  for (auto& [name, g] : m.gauges)
    if (m.lists(name)) started.push_back(&g);
  std::sort(started.begin(), started.end(), [](const Gauge* a, const Gauge* b) { return a->started < b->started; });
  host::StepRunner runner(m.host);
  guarded(m, [&] {
    for (Gauge* g : started) {
      g->reads = m.reads(g->name);
      // As in the fresh host its render command starts: what the gauge reads
      // at 0 but for what its steps set.
      for (uint32_t id : g->reads) m.host.set_raw(id, 0);
      for (const Step& s : recorded_steps(*g)) runner.run(s);
    }
  });
}

void LiveBench::let_go(Gauge& g) {
  g.button.let_go();
  for (const Step& s : g.sets_while_held) append_set(g.steps, s);
  g.sets_while_held.clear();
}

template <typename Work>
void LiveBench::guarded(Module& m, Work&& work) {
  if (!m.fault.empty()) return;
  try {
    work();
  } catch (const host::HostError& e) {
    m.fault = e.what();
    for (auto& [name, g] : m.gauges) let_go(g);
  }
}

LiveBench::Module& LiveBench::module_at(int module) {
  if (module < 0 || size_t(module) >= modules_.size())
    throw BenchError(404, "no module " + std::to_string(module) + " (there are " + std::to_string(modules_.size()) +
                              ", numbered from 0)");
  return *modules_[size_t(module)];
}

LiveBench::Gauge& LiveBench::gauge_in(Module& m, const std::string& gauge) {
  if (!m.lists(gauge)) throw BenchError(404, "no gauge \"" + gauge + "\" in " + file_name(m.path));
  auto [at, added] = m.gauges.try_emplace(gauge);
  if (added) {
    at->second.name = gauge;
    at->second.started = m.gauges_started++;
    at->second.reads = m.reads(gauge);
    start(m, at->second);
  }
  return at->second;
}

void LiveBench::start(Module& m, Gauge& g) {
  for (uint32_t id : g.reads)
    if (m.host.raw(id) != 0) g.initial.emplace_back(id, m.host.variables().number(id));
  guarded(m, [&] {
    m.host.start(g.name);
    run_frame(m, g);  // as `gaugehost render` runs one frame after the start
  });
}

void LiveBench::run_frame(Module& m, Gauge& g) {
  m.host.clear_calls();
  m.host.frame(g.name);
  ++g.frames;
  g.last_frame = Clock::now();
  if (g.button.lease_ended(g.last_frame)) let_go(g);
  if (g.button.down() && m.host.repeat_press(g.name, g.button.x(), g.button.y())) ++g.steps.back().hold;
  take_calls(m, g);
}

void LiveBench::take_calls(Module& m, Gauge& g) {
  g.calls.clear();
  for (const host::ServiceCall& call : m.host.calls()) g.calls.push_back(describe_call(m.host, call));
  take_key_events(m, g);
}

void LiveBench::take_key_events(Module& m, Gauge& g) {
  const std::vector<host::KeyEvent>& events = m.host.key_events();
  for (size_t i = m.key_events_taken; i < events.size(); ++i) g.key_events.add(g.frames, events[i]);
  m.key_events_taken = events.size();
}

void LiveBench::set_and_record(Module& m, uint32_t id, double value) {
  m.host.set_number(id, value);
  for (auto& [name, g] : m.gauges) {
    if (std::find(g.reads.begin(), g.reads.end(), id) == g.reads.end()) continue;
    if (g.button.down()) {
      append_set(g.sets_while_held, Step::set_number(id, value));
    } else if (g.steps.empty()) {
      // Before the first click a set is as good as a value at the start.
      auto at = std::find_if(g.initial.begin(), g.initial.end(), [&](const auto& v) { return v.first == id; });
      if (at == g.initial.end()) g.initial.emplace_back(id, value);
      else at->second = value;
    } else {
      append_set(g.steps, Step::set_number(id, value));
    }
  }
}

std::string LiveBench::gauges() {
  std::lock_guard<std::mutex> hold(lock_);
  Json list = Json::array();
  for (size_t i = 0; i < modules_.size(); ++i) {
    const Module& m = *modules_[i];
    const Json entry = {{"module", i}, {"file", file_name(m.path)}, {"load", m.loads}, {"fault", m.fault_or_null()}};
    if (!m.loaded) {
      list.push_back(entry);
      list.back()["gauge"] = nullptr;
      list.back()["version"] = nullptr;
    }
    for (const Module::Listed& gauge : m.listed) {
      list.push_back(entry);
      list.back()["gauge"] = gauge.name;
      list.back()["version"] = gauge.version;
    }
  }
  return list.dump();
}

std::string LiveBench::gauge(int module, const std::string& gauge) {
  std::lock_guard<std::mutex> hold(lock_);
  Module& m = module_at(module);
  Json answer = {{"module", module}, {"file", file_name(m.path)}, {"gauge", gauge}, {"load", m.loads}};
  if (!m.loaded) {
    answer.update({{"version", nullptr}, {"width", 0}, {"height", 0}, {"variables", Json::array()},
                   {"areas", Json::array()}, {"fault", m.fault_or_null()}});
    return answer.dump();
  }
  gauge_in(m, gauge);
  const auto [width, height] = m.host.face_size(gauge);
  Json variables = Json::array();
  for (uint32_t id : m.reads(gauge)) variables.push_back(variable_json(id));
  answer.update({{"version", m.host.gauge_version(gauge)}, {"width", width}, {"height", height},
                 {"variables", variables}, {"areas", click_areas_json(m.host, gauge)}, {"fault", m.fault_or_null()}});
  return answer.dump();
}

std::string LiveBench::tick(int module, const std::string& gauge, std::optional<std::pair<uint32_t, double>> set,
                            bool held, uint64_t have_picture) {
  std::lock_guard<std::mutex> hold(lock_);
  Module& m = module_at(module);
  Gauge* g = m.loaded ? &gauge_in(m, gauge) : nullptr;
  if (set) set_and_record(m, set->first, set->second);
  if (!g) return stopped_state(m, gauge);
  const auto now = Clock::now();
  if (held) g->button.renew();
  if (now - g->last_frame >= frame_interval) guarded(m, [&] { run_frame(m, *g); });
  return state(m, *g, have_picture);
}

std::string LiveBench::set_variable(int module, const std::string& gauge, uint32_t id, double value) {
  std::lock_guard<std::mutex> hold(lock_);
  Module& m = module_at(module);
  Gauge* g = m.loaded ? &gauge_in(m, gauge) : nullptr;
  set_and_record(m, id, value);
  return g ? state(m, *g, 0) : stopped_state(m, gauge);
}

std::string LiveBench::press(int module, const std::string& gauge, int x, int y, std::optional<uint64_t> click) {
  std::lock_guard<std::mutex> hold(lock_);
  Module& m = module_at(module);
  if (!m.loaded) return stopped_state(m, gauge);
  Gauge& g = gauge_in(m, gauge);
  const auto [width, height] = m.host.face_size(gauge);
  if (x < 0 || y < 0 || x >= width || y >= height)
    throw BenchError(400, "pixel " + std::to_string(x) + "," + std::to_string(y) + " lies outside the " +
                              std::to_string(width) + " x " + std::to_string(height) + " face");
  // Its release came first: the press is still made, and let go at once.
  const bool released = g.button.released_before_press(click);
  guarded(m, [&] {
    m.host.clear_calls();
    if (!m.host.press(gauge, x, y)) return;
    g.steps.push_back(Step::click(g.name, x, y));
    if (!released) g.button.press(x, y, click);
    take_calls(m, g);
  });
  return state(m, g, 0);
}

std::string LiveBench::release(int module, const std::string& gauge, std::optional<uint64_t> click) {
  std::lock_guard<std::mutex> hold(lock_);
  Module& m = module_at(module);
  if (!m.loaded) return stopped_state(m, gauge);
  Gauge& g = gauge_in(m, gauge);
  if (g.button.release(click)) let_go(g);
  return state(m, g, 0);
}

std::string LiveBench::reload(int module) {
  std::lock_guard<std::mutex> hold(lock_);
  Module& m = module_at(module);
  m.gauges.clear();
  try {
    load(m);
  } catch (const host::HostError&) {
    // The module stays stopped with the reason, which the answer gives.
  }
  return Json{{"fault", m.fault_or_null()}}.dump();
}

bool LiveBench::follow_files() {
  std::lock_guard<std::mutex> hold(lock_);
  bool waiting = false;
  for (const std::unique_ptr<Module>& m : modules_) {
    switch (m->file.check()) {
      case FollowedFile::Check::same: break;
      case FollowedFile::Check::settling: waiting = true; break;
      case FollowedFile::Check::changed: follow(*m); break;
    }
  }
  return waiting;
}

std::string LiveBench::stopped_state(Module& m, const std::string& gauge) {
  Gauge g;
  g.name = gauge;
  return state(m, g, 0);
}

std::string LiveBench::state(Module& m, Gauge& g, uint64_t have_picture) {
  guarded(m, [&] { g.picture.update(m.host.render(g.name)); });
  const Json chain = !m.loaded ? Json::array() : chain_json(m.host, g.name, [&](uint32_t element) {
    std::optional<std::string> text;
    guarded(m, [&] { text = m.host.element_text(g.name, element); });
    return text;
  });
  Json variables = Json::array();
  for (uint32_t id : m.reads(g.name)) variables.push_back({{"id", id}, {"value", number(m.host.variables().number(id))}});
  return Json{{"gauge", g.name},
               {"load", m.loads},
               {"frame", g.frames},
               {"fault", m.fault_or_null()},
               {"held", g.button.down()},
               {"picture", g.picture.answer(have_picture)},
               {"variables", variables},
               {"chain", chain},
               {"keyEvents", g.key_events.answer()},
               {"calls", g.calls},
               {"command", render_command(m, g)},
               {"steps", steps_file(m, g)}}.dump();
}

std::vector<host::Step> LiveBench::recorded_steps(const Gauge& g) {
  std::vector<host::Step> steps;
  for (const auto& [id, value] : g.initial) steps.push_back(host::Step::set_number(id, value));
  steps.push_back(host::Step::frame(g.name));
  for (const Step& s : g.steps) {
    steps.push_back(s);
    steps.push_back(host::Step::frame(g.name));
  }
  return steps;
}

std::string LiveBench::steps_file(const Module& m, const Gauge& g) const {
  return "# the steps of this picture: gaugehost render " + shell_word(m.path) + " " + shell_word(g.name) +
         " --steps " + shell_word(g.name + ".steps") + "\n" + host::print_steps(recorded_steps(g));
}

std::string LiveBench::render_command(const Module& m, const Gauge& g) const {
  // Appended piece by piece: GCC 12 sees overlapping copies in chains of
  // string additions here (-Wrestrict, a false positive).
  std::string command = "gaugehost render ";
  command.append(shell_word(m.path)).append(" ").append(shell_word(g.name));
  for (const auto& [id, value] : g.initial)
    command.append(" ").append(std::to_string(id)).append("=").append(host::number_text(value));
  for (const Step& s : g.steps) {
    if (s.kind == Step::Kind::set) {
      command.append(" --set ").append(std::to_string(s.id)).append("=").append(host::number_text(s.value));
      continue;
    }
    if (s.hold) command.append(" --hold ").append(std::to_string(s.hold));
    command.append(" --click ").append(std::to_string(s.x)).append(",").append(std::to_string(s.y));
  }
  return command.append(" -o ").append(shell_word(g.name + ".png"));
}

}  // namespace gaugehost
