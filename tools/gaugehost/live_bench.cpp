/*
 * Runs gauges on request and answers with JSON. A call for a gauge goes through module_at and
 * gauge_in, which starts the gauge on first use; the call then makes its change, and state draws
 * the picture and builds the answer. Work that can fault the module runs inside guarded, which
 * does nothing once a fault is kept, until reload clears it. Key events are drained after frames
 * and presses, and those that set a variable go back in through set_and_record. Clicks and sets
 * are recorded in order as steps, which render_command turns into a command line; while a button
 * is down, sets wait until let_go.
 */
#include "tools/gaugehost/live_bench.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <deque>

#include "host/records.h"
#include "tools/gaugehost/cli.h"
#include "tools/gaugehost/gauge_inputs.h"
#include "tools/gaugehost/json.h"
#include "tools/gaugehost/live_png.h"

namespace gaugehost {
namespace {

namespace rec = host::records;

// The log is kept per gauge; once it is full, the oldest event is dropped for the newest.
constexpr size_t logged_key_events = 50;

// A step since the gauge started, as `gaugehost render` replays it: a click
// (held for some frames) or a variable set between clicks.
struct Step {
  // Decides which fields count: x, y and hold for a click, id and value for a set.
  bool click = false;
  int x = 0, y = 0, hold = 0;
  uint32_t id = 0;
  double value = 0;
};

// A key event with the gauge's frame count when it was taken. An event from a press carries the
// number of the last frame run before it.
struct LoggedKeyEvent {
  uint64_t frame;
  host::KeyEvent event;
};

// A set among the trailing sets replaces an earlier set of the same
// variable: only the last value before the next click matters.
void append_set(std::vector<Step>& steps, uint32_t id, double value) {
  // The search runs backwards and stops at the last click, because a set before that click may
  // have affected it. With steps click, 43=1, 52=2, a new 43=5 gives click, 52=2, 43=5.
  for (auto s = steps.rbegin(); s != steps.rend() && !s->click; ++s) {
    if (s->id == id) {
      // A reverse iterator's base() points one past its element, so next(s).base() is the element
      // itself. The erase invalidates s, hence the break.
      steps.erase(std::next(s).base());
      break;
    }
  }
  steps.push_back({false, 0, 0, 0, id, value});
}

// The shortest decimal text that reads back as the same double; "nan",
// "inf" and "-inf" as the render command reads them.
std::string number_text(double value) {
  // Tested before anything looks at the sign, so a negative NaN also gives "nan".
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // The longest shortest form of a double has 24 characters, such as -2.2250738585072014e-308, so
  // to_chars cannot run out of room.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// A word the shell passes on unchanged.
std::string shell_word(const std::string& word) {
  // An empty word must be quoted too, as '', or the shell would drop the argument. The cast keeps
  // bytes above 127 from reaching isalnum as negative values, which is undefined.
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("-_./,=+").find(c) != std::string_view::npos;
  });
  if (plain) return word;
  std::string quoted = "'";
  // A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
  // quote added and the quoting opened again: it's becomes 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Packs three bytes into 24 bits and writes them as four 6-bit digits. Missing bytes at the end
// count as zero and their digits become '=': the single byte 0xFF gives n = 0xFF0000, digits 63
// and 48, and so "/w==".
std::string base64(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups of three: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const uint32_t n = uint32_t(bytes[i]) << 16 | (i + 1 < bytes.size() ? uint32_t(bytes[i + 1]) << 8 : 0) |
                       (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += digits[n >> 18 & 63];
    out += digits[n >> 12 & 63];
    out += i + 1 < bytes.size() ? digits[n >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? digits[n & 63] : '=';
  }
  return out;
}

// A path without a slash comes back whole.
std::string file_name(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

struct LiveBench::Gauge {
  std::string name;
  uint64_t frames = 0;
  Clock::time_point last_frame{};
  // The button, while it is down.
  bool held = false;
  int held_x = 0, held_y = 0;
  Clock::time_point held_until{};
  // What `gaugehost render` needs to reproduce the picture: the variables
  // at the start, then the steps; sets made while the button is down are
  // recorded once it is let go, so that they do not split the hold.
  std::vector<std::pair<uint32_t, double>> initial;
  // While held is true the last step is the click being held, because sets go to sets_while_held
  // instead; run_frame relies on this when it counts the hold.
  std::vector<Step> steps;
  std::vector<Step> sets_while_held;
  std::deque<LoggedKeyEvent> key_events;
  std::vector<std::string> calls;  // of the last frame or press
  host::Image picture;
  std::string picture_png;  // base64
  // Goes up with each new picture; 0 means none has been drawn, so a page that passes 0 gets
  // whatever picture exists.
  uint64_t picture_version = 0;
};

struct LiveBench::Module {
  std::string path;
  host::PanelHost host;
  std::string fault;  // why the module stopped; empty while it runs
  // How many of the host's key events have been handled. It belongs to the module because its
  // gauges share one event list.
  size_t key_events_taken = 0;
  std::vector<std::string> gauge_names;
  std::map<std::string, std::vector<uint32_t>> reads;  // the variables each gauge reads
  std::map<std::string, Gauge> gauges;                 // those started
};

LiveBench::LiveBench(const std::vector<std::string>& modules) {
  for (const std::string& path : modules) {
    auto m = std::make_unique<Module>();
    m->path = path;
    m->host.load(path);
    m->gauge_names = m->host.gauge_names();
    for (const std::string& gauge : m->gauge_names) m->reads[gauge] = variables_read(path, gauge);
    modules_.push_back(std::move(m));
  }
}

// Defined here because Module is only declared in the header, and unique_ptr needs the whole type
// to delete it.
LiveBench::~LiveBench() = default;

// Harmless when no button is down: sets_while_held is filled only during a hold and emptied here,
// so there is nothing to move.
void LiveBench::let_go(Gauge& g) {
  g.held = false;
  for (const Step& s : g.sets_while_held) append_set(g.steps, s.id, s.value);
  g.sets_while_held.clear();
}

template <typename Work>
void LiveBench::guarded(Module& m, Work&& work) {
  // After a fault the work is skipped silently; callers still answer, and the answer carries the
  // fault.
  if (!m.fault.empty()) return;
  try {
    work();
  } catch (const host::HostError& e) {
    m.fault = e.what();
    // No more frames will run, so no hold could expire by itself; letting go also moves the
    // waiting sets into the steps.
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
  // Checked before the map is touched, so an unknown name leaves no entry behind.
  if (std::find(m.gauge_names.begin(), m.gauge_names.end(), gauge) == m.gauge_names.end())
    throw BenchError(404, "no gauge \"" + gauge + "\" in " + file_name(m.path));
  // Map entries do not move when others are added, so the returned reference holds until reload
  // clears the map. A gauge whose start faulted keeps its entry and is not started again before
  // then.
  auto [at, added] = m.gauges.try_emplace(gauge);
  if (added) {
    at->second.name = gauge;
    start(m, at->second);
  }
  return at->second;
}

void LiveBench::start(Module& m, Gauge& g) {
  // The values are taken before the start, since the gauge's own code may lead to changes.
  // Variables whose raw value is 0 are left out to keep the command short.
  for (uint32_t id : m.reads[g.name])
    if (m.host.raw(id) != 0) g.initial.emplace_back(id, m.host.variables().number(id));
  guarded(m, [&] {
    m.host.start(g.name);
    run_frame(m, g);  // as `gaugehost render` runs one frame after the start
  });
}

void LiveBench::run_frame(Module& m, Gauge& g) {
  // Cleared first so that the calls taken below are those of this frame alone.
  m.host.clear_calls();
  m.host.frame(g.name);
  ++g.frames;
  g.last_frame = Clock::now();
  // An expired hold ends before repeat_press, so it adds no further repeat or hold frame.
  if (g.held && g.last_frame > g.held_until) let_go(g);
  // steps.back() is the held click here. Its hold grows only by frames in which repeat_press
  // reports true.
  if (g.held && m.host.repeat_press(g.name, g.held_x, g.held_y)) ++g.steps.back().hold;
  take_calls(m, g);
}

void LiveBench::take_calls(Module& m, Gauge& g) {
  g.calls.clear();
  for (const host::ServiceCall& call : m.host.calls()) g.calls.push_back(describe_call(m.host, call));
  take_key_events(m, g);
}

// Must run after each frame or press, before another gauge of the module runs, or the events would
// be logged under the wrong gauge.
void LiveBench::take_key_events(Module& m, Gauge& g) {
  const std::vector<host::KeyEvent>& events = m.host.key_events();
  for (size_t i = m.key_events_taken; i < events.size(); ++i) {
    g.key_events.push_back({g.frames, events[i]});
    if (g.key_events.size() > logged_key_events) g.key_events.pop_front();
    if (const auto variable = variable_set_by(events[i])) {
      set_and_record(m, *variable, double(events[i].value));
    }
  }
  m.key_events_taken = events.size();
}

// The value reaches the host even if no started gauge reads it or the module has faulted; only the
// recording depends on the gauges.
void LiveBench::set_and_record(Module& m, uint32_t id, double value) {
  m.host.set_number(id, value);
  for (auto& [name, g] : m.gauges) {
    const std::vector<uint32_t>& reads = m.reads[name];
    // A set the gauge never reads cannot change its picture, so it is kept out of its command.
    if (std::find(reads.begin(), reads.end(), id) == reads.end()) continue;
    if (g.held) {
      append_set(g.sets_while_held, id, value);
    } else if (g.steps.empty()) {
      // Before the first click a set is as good as a value at the start.
      auto at = std::find_if(g.initial.begin(), g.initial.end(), [&](const auto& v) { return v.first == id; });
      if (at == g.initial.end()) g.initial.emplace_back(id, value);
      else at->second = value;
    } else {
      append_set(g.steps, id, value);
    }
  }
}

// Lists the names found at loading and starts no gauge.
std::string LiveBench::gauges() {
  std::lock_guard<std::mutex> hold(lock_);
  json::Writer list('[');
  for (size_t i = 0; i < modules_.size(); ++i) {
    const Module& m = *modules_[i];
    for (const std::string& gauge : m.gauge_names)
      list.item(json::Writer('{')
                    .field("module", json::number(int(i)))
                    .field("file", json::quoted(file_name(m.path)))
                    .field("gauge", json::quoted(gauge))
                    .field("version", json::number(m.host.gauge_version(gauge)))
                    .done());
  }
  return list.done();
}

std::string LiveBench::gauge(int module, const std::string& gauge) {
  std::lock_guard<std::mutex> hold(lock_);
  Module& m = module_at(module);
  // Called for its effect: the gauge must be started before its click areas are asked for.
  gauge_in(m, gauge);
  const auto [width, height] = m.host.face_size(gauge);
  json::Writer variables('[');
  for (uint32_t id : m.reads[gauge]) {
    const VariableInfo info = variable_info(id);
    variables.item(json::Writer('{')
                       .field("id", json::number(id))
                       .field("name", json::quoted(info.name))
                       .field("min", json::number(info.min))
                       .field("max", json::number(info.max))
                       .field("switch", json::boolean(info.is_switch))
                       .done());
  }
  json::Writer areas('[');
  for (const host::ClickArea& a : m.host.click_areas(gauge))
    areas.item(json::Writer('{')
                   .field("x", json::number(a.x))
                   .field("y", json::number(a.y))
                   .field("width", json::number(a.width))
                   .field("height", json::number(a.height))
                   .field("repeats", json::boolean(a.repeats()))
                   .field("does", json::quoted(rec::mouse_rect::cursor_name(a.cursor)))
                   .done());
  return json::Writer('{')
      .field("module", json::number(module))
      .field("file", json::quoted(file_name(m.path)))
      .field("gauge", json::quoted(gauge))
      .field("version", json::number(m.host.gauge_version(gauge)))
      .field("width", json::number(width))
      .field("height", json::number(height))
      .field("variables", variables.done())
      .field("areas", areas.done())
      .done();
}

std::string LiveBench::tick(int module, const std::string& gauge, std::optional<std::pair<uint32_t, double>> set,
                            bool held, uint64_t have_picture) {
  std::lock_guard<std::mutex> hold(lock_);
  Module& m = module_at(module);
  Gauge& g = gauge_in(m, gauge);
  // Set before the frame, so that a frame run by this call already sees the new value.
  if (set) {
    set_and_record(m, set->first, set->second);
  }
  const auto now = Clock::now();
  // Renewed before run_frame checks the lease. A page that still says held after the lease ran out
  // does not push the button down again; that takes a new press.
  if (held && g.held) g.held_until = now + hold_lease;
  // A gauge started by this call has just run its first frame, so another is normally not due.
  // Several pages polling within 20 ms share one frame.
  if (now - g.last_frame >= frame_interval) guarded(m, [&] { run_frame(m, g); });
  return state(m, g, have_picture);
}

std::string LiveBench::set_variable(int module, const std::string& gauge, uint32_t id, double value) {
  std::lock_guard<std::mutex> hold(lock_);
  Module& m = module_at(module);
  Gauge& g = gauge_in(m, gauge);
  set_and_record(m, id, value);
  return state(m, g, 0);
}

std::string LiveBench::press(int module, const std::string& gauge, int x, int y) {
  std::lock_guard<std::mutex> hold(lock_);
  Module& m = module_at(module);
  Gauge& g = gauge_in(m, gauge);
  const auto [width, height] = m.host.face_size(gauge);
  if (x < 0 || y < 0 || x >= width || y >= height)
    throw BenchError(400, "pixel " + std::to_string(x) + "," + std::to_string(y) + " lies outside the " +
                              std::to_string(width) + " x " + std::to_string(height) + " face");
  guarded(m, [&] {
    m.host.clear_calls();
    // A press the host turns down records no step and starts no hold.
    if (!m.host.press(gauge, x, y)) return;
    g.steps.push_back({true, x, y, 0, 0, 0});
    // Set before take_calls, so that a variable set by the press's own key events waits in
    // sets_while_held and the click stays the last step.
    g.held = true;
    g.held_x = x;
    g.held_y = y;
    g.held_until = Clock::now() + hold_lease;
    take_calls(m, g);
  });
  return state(m, g, 0);
}

std::string LiveBench::release(int module, const std::string& gauge) {
  std::lock_guard<std::mutex> hold(lock_);
  Module& m = module_at(module);
  Gauge& g = gauge_in(m, gauge);
  let_go(g);
  return state(m, g, 0);
}

std::string LiveBench::reload(int module) {
  std::lock_guard<std::mutex> hold(lock_);
  Module& m = module_at(module);
  // The gauges are not restarted here; the next call that names one starts it through gauge_in.
  m.gauges.clear();
  m.key_events_taken = 0;
  m.fault.clear();
  try {
    m.host.reload();
  } catch (const host::HostError& e) {
    // A failed load is kept like a fault, so guarded runs nothing on this module until a reload
    // succeeds.
    m.fault = e.what();
  }
  return json::Writer('{').field("fault", m.fault.empty() ? "null" : json::quoted(m.fault)).done();
}

std::string LiveBench::state(Module& m, Gauge& g, uint64_t have_picture) {
  guarded(m, [&] {
    host::Image picture = m.host.render(g.name);
    // Encoding is skipped for an unchanged picture. Equal pixels and equal width imply equal
    // height, and an empty PNG text forces the first encoding.
    if (picture.pixels != g.picture.pixels || picture.width != g.picture.width || g.picture_png.empty()) {
      g.picture = std::move(picture);
      g.picture_png = base64(live_png(g.picture));
      ++g.picture_version;
    }
  });
  json::Writer chain('[');
  const std::vector<uint32_t> elements = m.host.chain(g.name);
  for (uint32_t e : elements) {
    const uint32_t type = m.host.read_u32(e + rec::element::type);
    json::Writer element('{');
    element.field("type", json::quoted(rec::element_type::name(type)))
        .field("hidden", json::boolean(m.host.read_u32(e + rec::element::image_flags) & rec::image_flag::hidden));
    // Reading the text can fault as well; the element then goes out without it. The fault field is
    // written after the chain, so this same answer reports it.
    if (type == rec::element_type::string)
      guarded(m, [&] { element.field("text", json::quoted(m.host.element_text(g.name, e))); });
    chain.item(element.done());
  }
  json::Writer variables('[');
  for (uint32_t id : m.reads[g.name])
    variables.item(json::Writer('{')
                       .field("id", json::number(id))
                       .field("value", json::number(m.host.variables().number(id)))
                       .done());
  json::Writer key_events('[');
  for (const LoggedKeyEvent& k : g.key_events)
    key_events.item(json::Writer('{')
                        .field("frame", json::number(k.frame))
                        .field("id", json::number(k.event.id))
                        .field("value", json::number(k.event.value))
                        .done());
  json::Writer calls('[');
  for (const std::string& call : g.calls) calls.item(json::quoted(call));
  json::Writer picture('{');
  picture.field("version", json::number(g.picture_version));
  // The PNG is sent only when the page's version differs, which keeps most polling answers small.
  if (have_picture != g.picture_version && !g.picture_png.empty()) picture.field("png", json::quoted(g.picture_png));
  return json::Writer('{')
      .field("gauge", json::quoted(g.name))
      .field("frame", json::number(g.frames))
      .field("fault", m.fault.empty() ? "null" : json::quoted(m.fault))
      .field("held", json::boolean(g.held))
      .field("picture", picture.done())
      .field("variables", variables.done())
      .field("chain", chain.done())
      .field("keyEvents", key_events.done())
      .field("calls", calls.done())
      .field("command", json::quoted(render_command(m, g)))
      .done();
}

// Values at the start come first, then the steps in order. A start value 352=4366 and a click at
// 10,20 held for 30 frames give "352=4366 --hold 30 --click 10,20".
std::string LiveBench::render_command(const Module& m, const Gauge& g) const {
  std::string command = "gaugehost render " + shell_word(m.path) + " " + shell_word(g.name);
  for (const auto& [id, value] : g.initial) command += " " + std::to_string(id) + "=" + number_text(value);
  for (const Step& s : g.steps) {
    if (!s.click) {
      command += " --set " + std::to_string(s.id) + "=" + number_text(s.value);
      continue;
    }
    // Must precede its --click, because --hold applies to the next click.
    if (s.hold) command += " --hold " + std::to_string(s.hold);
    command += " --click " + std::to_string(s.x) + "," + std::to_string(s.y);
  }
  return command + " -o " + shell_word(g.name + ".png");
}

}  // namespace gaugehost
