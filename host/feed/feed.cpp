/*
 * Turns datagrams into variable sets and knob changes into datagrams. take() parses and checks
 * lines and keeps the last good one; sets() converts that line once, against the current store;
 * reply() sends values back and records them as held. The held map ties the two directions
 * together: reply() fills it, sets() skips what is in it, and an entry leaves when take() sees the
 * value echoed or sets() finds it expired. The caller supplies the time, so rates, holds and loss
 * all follow the clock values passed in.
 */
#include "host/feed/feed.h"

#include <algorithm>
#include <cmath>

#include "host/base/host_error.h"
#include "host/sim/simulator.h"
#include "host/sim/variable_store.h"

namespace host {

// The table rule reads front() and back() unchecked, so it needs at least one point.
double FeedField::convert(double value) const {
  switch (rule) {
    case Rule::linear:
      return value * scale + offset;
    case Rule::threshold:
      return value >= threshold ? 1 : 0;
    case Rule::table: {
      if (value <= table.front().first) return table.front().second;
      if (value >= table.back().first) return table.back().second;
      for (size_t i = 1; i < table.size(); ++i) {
        const auto [x0, y0] = table[i - 1];
        const auto [x1, y1] = table[i];
        // Here value is above x0, or an earlier return would have been taken, so x1 - x0 is not
        // zero. With points [0, 0], [10, 100], [20, 150], 15 gives 100 + 50 * 5 / 10 = 125.
        if (value <= x1) return y0 + (y1 - y0) * (value - x0) / (x1 - x0);
      }
      return table.back().second;
    }
  }
  return value;
}

// The protocol is made from config_, not from the moved-from parameter; this relies on config_
// being declared before protocol_.
Feed::Feed(FeedConfig config) : config_(std::move(config)), protocol_(make_feed_protocol(config_.protocol)) {
  if (!protocol_) throw HostError("no feed protocol \"" + config_.protocol + "\" (there is " + feed_protocol_names() + ")");
}

Feed::~Feed() = default;

void Feed::refuse(FeedRefusal refusal, const std::string& detail) {
  ++status_.refused;
  ++status_.refused_by[size_t(refusal)];
  status_.last_refusal = feed_refusal_name(refusal);
  if (!detail.empty()) status_.last_refusal += " (" + detail + ")";
}

// Stops at the first bad value and records the reason and its field, counted from 1, in the line
// for refuse().
bool Feed::sane(FeedLine& line) {
  for (size_t i = 0; i < line.values.size(); ++i) {
    const double v = line.values[i];
    if (!std::isfinite(v)) {
      line.refusal = FeedRefusal::not_finite;
    } else if (std::fabs(v) > max_feed_value) {
      line.refusal = FeedRefusal::out_of_range;
    } else {
      continue;
    }
    line.detail = "field " + std::to_string(i + 1);
    return false;
  }
  return true;
}

void Feed::take(std::string_view datagram, const std::string& sender, Clock::time_point now) {
  // Checked before parsing, so a datagram from an unlisted sender counts as one refusal however
  // many lines it holds.
  if (std::find(config_.from.begin(), config_.from.end(), sender) == config_.from.end()) {
    refuse(FeedRefusal::sender, sender);
    return;
  }
  lines_.clear();
  protocol_->read(datagram, config_.fields.size(), lines_);
  for (FeedLine& line : lines_) {
    if (!line.good || !sane(line)) {
      refuse(line.refusal, line.detail);
      continue;
    }
    ++status_.lines;
    if (now - second_start_ >= std::chrono::seconds(1)) {
      // The finished second's count must be read before second_start_ and lines_this_second_ are
      // reset, as it is worked out from both.
      last_second_lines_ = lines_in_last_second(now);
      second_start_ = now;
      lines_this_second_ = 0;
    }
    ++lines_this_second_;
    // A line that carries a value sent back (within half a unit: the
    // simulator may round it) says the simulator took it: the feed has
    // the variable again from this line on.
    if (!held_.empty())
      for (const auto& [id, value] : variables_of(line.values))
        if (auto held = held_.find(id); held != held_.end() && std::fabs(value - held->second.value) <= 0.5)
          held_.erase(held);
    // Each good line replaces the one before, so a datagram of three good lines leaves the third
    // to be applied. The swap comes after the held check, which still reads line.values.
    newest_.swap(line.values);
    newest_applied_ = false;
    newest_at_ = now;
  }
}

// Reads line[i] unchecked, so the line must have a value for every configured field.
std::vector<std::pair<uint32_t, double>> Feed::variables_of(const std::vector<double>& line) const {
  // The variables in the order their first field comes, each the sum of
  // its fields' values.
  std::vector<std::pair<uint32_t, double>> values;
  for (size_t i = 0; i < config_.fields.size(); ++i) {
    const FeedField& field = config_.fields[i];
    if (!field.variable) continue;
    const double v = field.convert(line[i]);
    auto known = std::find_if(values.begin(), values.end(), [&](const auto& p) { return p.first == *field.variable; });
    if (known == values.end()) {
      values.push_back({*field.variable, v});
    } else {
      known->second += v;
    }
  }
  return values;
}

std::vector<VariableSet> Feed::sets(const VariableStore& variables, Clock::time_point now) {
  std::vector<VariableSet> sets;
  if (newest_applied_) return sets;
  // Marked before the held check, so a variable skipped below waits for the next good line, even
  // if its hold ends sooner.
  newest_applied_ = true;
  for (const auto& [id, value] : variables_of(newest_)) {
    if (auto held = held_.find(id); held != held_.end()) {
      if (now < held->second.until) continue;
      held_.erase(held);  // a simulator that never took it: its value wins again
    }
    // Both sides are compared in the store's raw form, so a difference that form does not keep
    // makes no set.
    VariableStore probe;
    probe.set_number(id, value);
    if (probe.raw(id) != variables.raw(id)) sets.push_back({id, value});
  }
  return sets;
}

// Null also when several fields share the variable: their sum cannot be split back into fields.
const FeedField* Feed::only_field(uint32_t id) const {
  const FeedField* only = nullptr;
  for (const FeedField& field : config_.fields) {
    if (field.variable != id) continue;
    if (only) return nullptr;
    only = &field;
  }
  return only;
}

std::optional<std::string> Feed::reply(Simulator& simulator, Clock::time_point now) {
  const std::vector<uint32_t> changed = simulator.take_set_by_events();
  if (!config_.send_to) return std::nullopt;
  bool send = false;
  for (uint32_t id : changed) send = send || std::find(config_.send.begin(), config_.send.end(), id) != config_.send.end();
  if (!send) return std::nullopt;
  std::vector<double> values;
  // One changed variable sends the whole list, but only the changed ones are held.
  for (uint32_t id : config_.send) {
    const double value = simulator.variables().number(id);
    double back = value;
    // Undoes convert(): with scale 2 and offset 5, a variable at 25 goes out as 10. Other rules,
    // and summed variables, send the value as it is.
    if (const FeedField* field = only_field(id); field && field->rule == FeedField::Rule::linear)
      back = (value - field->offset) / field->scale;
    values.push_back(back);
    // Holds the variable's own value, not the one sent, because take() compares it with converted
    // values.
    if (std::find(changed.begin(), changed.end(), id) != changed.end()) held_[id] = {value, now + hold};
  }
  ++status_.sent;
  return protocol_->write(values);
}

uint64_t Feed::lines_in_last_second(Clock::time_point now) const {
  // The lines count by seconds from the first of each: the second under
  // way has not ended, so the rate is the one before it; once it has
  // ended, its own; and none once another whole second went by.
  const auto since = now - second_start_;
  // With 30 lines counted from second_start_, the rate is the previous second's at 0.5 s, 30 at
  // 1.4 s and 0 from 2 s on.
  if (since < std::chrono::seconds(1)) return last_second_lines_;
  return since < std::chrono::seconds(2) ? lines_this_second_ : 0;
}

Feed::Status Feed::status(Clock::time_point now) const {
  // Rate, age and loss depend on now, so they are filled into a copy and the running counters stay
  // untouched.
  Status s = status_;
  s.lines_per_second = double(lines_in_last_second(now));
  if (newest_at_) s.age_ms = std::chrono::duration<double, std::milli>(now - *newest_at_).count();
  s.lost = !newest_at_ || now - *newest_at_ > lost_after;
  return s;
}

}  // namespace host
