#pragma once
// A feed: a running simulator's values, as they arrive in datagrams, made
// into the simulator variables our gauges read, and the knobs' values sent
// back. It holds no socket (the tool's feed socket reads and writes the
// datagrams): it reads each datagram through its protocol, refuses what
// is not sane, converts each field by its rule, and keeps the newest line.
// The newest line wins: a line is applied once, as the sets that change a
// variable, and lines that came since the last frame but are not the
// newest are counted and let go.
//
// The panel file's [feed] table (host/panel/panel_file.h) says which protocol,
// where to listen, and one rule per field, in the order the simulator
// sends them:
//   - linear: value * scale + offset (scale 1 and offset 0 unless given);
//   - threshold: 1 at or above it, else 0 (a switch from a voltage);
//   - table: points [in, out] in ascending order of in, interpolated
//     linearly between them and held at the end points beyond them (a gauge
//     that is not linear in its variable);
//   - no variable: a field the panel does not use.
// Fields that name the same variable are summed (TO and FROM into one).
//
// Both ways: when the simulator's side sets a variable the feed sends back
// (a knob's key event turns an OBS course), the feed sends the new value,
// back through the field's linear rule, and holds that variable against the
// lines that cross it on the way: until a line carries the value sent, or
// for `hold` at most.
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/feed/protocols.h"
#include "host/sim/variable_store.h"

namespace host {

class Simulator;
class VariableStore;

struct FeedField {
  std::string name;                  // what the field is, for the page ("" if not given)
  std::optional<uint32_t> variable;  // none: a field the panel does not use
  enum class Rule { linear, threshold, table } rule = Rule::linear;
  double scale = 1, offset = 0;                   // linear
  double threshold = 0;                           // threshold
  std::vector<std::pair<double, double>> table;  // table: [in, out], ascending in
  // The variable's value for this field's value.
  double convert(double value) const;
  bool operator==(const FeedField&) const = default;
};

struct FeedAddress {
  std::string host;  // dotted IPv4
  uint16_t port = 0;
  std::string text() const { return host + ":" + std::to_string(port); }
  bool operator==(const FeedAddress&) const = default;
};

struct FeedConfig {
  std::string protocol = "flightgear";
  FeedAddress listen{"127.0.0.1", 5500};
  // The senders taken: loopback alone unless the file names others.
  std::vector<std::string> from{"127.0.0.1"};
  std::vector<FeedField> fields;
  // Where the knobs' values go, and which variables, in the order of the
  // simulator's input fields; nothing is sent without `send_to`.
  std::optional<FeedAddress> send_to;
  std::vector<uint32_t> send;
  int line = 0;  // the [feed] table's line in the panel file
  bool operator==(const FeedConfig&) const = default;
};

// A value the feed takes at most: larger ones are refused as out of range
// (no variable of any gauge means anything there, and a sum of huge values
// could overflow to infinity).
constexpr double max_feed_value = 1e9;

class Feed {
 public:
  using Clock = std::chrono::steady_clock;
  // A line older than this and the feed is lost.
  static constexpr std::chrono::milliseconds lost_after{1000};
  // How long a variable sent back is held against the lines that cross it.
  static constexpr std::chrono::milliseconds hold{2000};

  // The config as a panel file gave it (checked there).
  explicit Feed(FeedConfig config);
  ~Feed();
  const FeedConfig& config() const { return config_; }

  // One datagram from `sender` (dotted IPv4), as it arrived at `now`.
  void take(std::string_view datagram, const std::string& sender, Clock::time_point now);
  // The sets the newest line not yet applied makes: each variable it gives
  // a value the store does not hold, in the order of the fields, but a
  // variable held after a send. Empty when no new line came.
  std::vector<VariableSet> sets(const VariableStore& variables, Clock::time_point now);
  // The datagram to send back when the simulator's side set a variable
  // that the feed sends since the last call (its new value held from then
  // on), or none.
  std::optional<std::string> reply(Simulator& simulator, Clock::time_point now);

  struct Status {
    uint64_t lines = 0;    // good lines taken
    uint64_t refused = 0;  // lines and datagrams refused
    uint64_t sent = 0;     // datagrams sent back
    std::array<uint64_t, feed_refusal_kinds> refused_by{};
    std::string last_refusal;  // the newest refusal, with its detail
    double lines_per_second = 0;  // good lines in the last whole second
    std::optional<double> age_ms;  // since the newest good line; none before the first
    bool lost = false;  // no good line for lost_after (or none yet)
  };
  Status status(Clock::time_point now) const;

 private:
  void refuse(FeedRefusal refusal, const std::string& detail);
  bool sane(FeedLine& line);
  // Each variable a line sets, with its value, in the order of the fields.
  std::vector<std::pair<uint32_t, double>> variables_of(const std::vector<double>& line) const;
  // The field that sets variable `id`, when one field alone does.
  const FeedField* only_field(uint32_t id) const;

  FeedConfig config_;
  std::unique_ptr<FeedProtocol> protocol_;
  Status status_;
  std::vector<double> newest_;  // the newest good line's values
  bool newest_applied_ = true;
  std::optional<Clock::time_point> newest_at_;
  Clock::time_point second_start_{};
  uint64_t lines_this_second_ = 0, last_second_lines_ = 0;
  uint64_t lines_in_last_second(Clock::time_point now) const;
  std::vector<FeedLine> lines_;  // scratch for a datagram's lines
  // The variables sent back and held: the value sent and until when.
  struct Held {
    double value;
    Clock::time_point until;
  };
  std::map<uint32_t, Held> held_;
};

}  // namespace host
