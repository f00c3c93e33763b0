#pragma once
// How a running simulator's datagrams read as values, and how values go
// back to it: one small interface, one file per protocol
// (flightgear.cpp), one row per protocol in protocols.cpp. What
// the values mean, and whether they are sane, is the feed's (host/feed/feed.h),
// the same for every protocol.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// Why a datagram, or a line of it, changes nothing: the feed counts each.
enum class FeedRefusal : uint8_t {
  too_long,      // a datagram larger than any line the simulator sends
  not_text,      // bytes that are not printable text
  field_count,   // not as many fields as the feed lists
  not_a_number,  // a field that does not read as a number
  not_finite,    // NaN or an infinity
  out_of_range,  // a number no simulator variable takes
  sender,        // from an address the feed does not take
  count_         // how many kinds there are
};
constexpr size_t feed_refusal_kinds = size_t(FeedRefusal::count_);
// "wrong number of fields", ...: the kind as the page and the log say it.
const char* feed_refusal_name(FeedRefusal refusal);

// One line of a datagram: its values in the fields' order, or why it was
// refused (with a detail to show, such as which field).
struct FeedLine {
  bool good = false;
  FeedRefusal refusal = FeedRefusal::too_long;
  std::string detail;
  std::vector<double> values;
};

class FeedProtocol {
 public:
  virtual ~FeedProtocol() = default;
  // The lines of one datagram, in order, each read as `fields` numbers.
  virtual void read(std::string_view datagram, size_t fields, std::vector<FeedLine>& lines) const = 0;
  // One datagram that sets the simulator's side to these values, in the
  // order of its input fields.
  virtual std::string write(const std::vector<double>& values) const = 0;
};

// The protocol of that name, or null; `feed_protocol_names` lists them.
std::unique_ptr<FeedProtocol> make_feed_protocol(std::string_view name);
std::string feed_protocol_names();

// The largest datagram any protocol takes.
constexpr size_t max_feed_datagram = 8192;

}  // namespace host
