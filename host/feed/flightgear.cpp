// FlightGear's generic protocol as a panel feed: each datagram holds one
// line (or several) of text, the fields in the order the protocol's XML
// file lists its chunks, separated by commas, ended by a newline. Values go
// back the same way, to the protocol's input side.
#include <charconv>

#include "host/feed/protocols.h"
#include "host/base/number_text.h"

namespace host {
namespace {

bool is_text(unsigned char c) { return (c >= 0x20 && c < 0x7f) || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

FeedLine refused(FeedRefusal why, std::string detail) {
  FeedLine line;
  line.refusal = why;
  line.detail = std::move(detail);
  return line;
}

FeedLine read_line(std::string_view text, size_t fields) {
  size_t count = 1;
  for (char c : text) count += c == ',';
  if (count != fields)
    return refused(FeedRefusal::field_count, std::to_string(count) + " fields, not " + std::to_string(fields));
  FeedLine line;
  line.values.reserve(fields);
  for (size_t field = 1; field <= fields; ++field) {
    const size_t comma = text.find(',');
    const std::string_view word = trimmed(text.substr(0, comma));
    double value = 0;
    const char* end = word.data() + word.size();
    // from_chars reads "nan" and "inf" as numbers: the feed refuses them.
    const auto [stop, error] = std::from_chars(word.data(), end, value);
    if (error == std::errc::result_out_of_range && stop == end)
      return refused(FeedRefusal::out_of_range, "field " + std::to_string(field));
    if (word.empty() || error != std::errc() || stop != end)
      return refused(FeedRefusal::not_a_number, "field " + std::to_string(field));
    line.values.push_back(value);
    text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
  }
  line.good = true;
  return line;
}

class FlightGearProtocol : public FeedProtocol {
 public:
  void read(std::string_view datagram, size_t fields, std::vector<FeedLine>& lines) const override {
    if (datagram.size() > max_feed_datagram) {
      lines.push_back(refused(FeedRefusal::too_long, "over " + std::to_string(max_feed_datagram) + " bytes"));
      return;
    }
    for (unsigned char c : datagram)
      if (!is_text(c)) {
        lines.push_back(refused(FeedRefusal::not_text, ""));
        return;
      }
    while (!datagram.empty()) {
      const size_t end = datagram.find('\n');
      const std::string_view text = datagram.substr(0, end);
      if (!trimmed(text).empty()) lines.push_back(read_line(text, fields));
      if (end == std::string_view::npos) break;
      datagram.remove_prefix(end + 1);
    }
    if (lines.empty()) lines.push_back(refused(FeedRefusal::field_count, "an empty line"));
  }

  std::string write(const std::vector<double>& values) const override {
    std::string line;
    for (double v : values) line += (line.empty() ? "" : ",") + number_text(v);
    return line + "\n";
  }
};

}  // namespace

std::unique_ptr<FeedProtocol> make_flightgear_protocol() { return std::make_unique<FlightGearProtocol>(); }

}  // namespace host
