/*
 * Maps a protocol's name from a panel file to a new protocol object through one constant table,
 * and puts refusal kinds and the known names into words for messages.
 */
#include "host/feed/protocols.h"

namespace host {

// Declared outside the unnamed namespace below, since inside it the name would mean another
// function, one with no definition to link.
std::unique_ptr<FeedProtocol> make_flightgear_protocol();

namespace {

struct ProtocolRow {
  std::string_view name;
  std::unique_ptr<FeedProtocol> (*make)();
};
// One row per protocol a panel file may name.
constexpr ProtocolRow protocols[] = {
    {"flightgear", make_flightgear_protocol},  // FlightGear's generic protocol: text lines over UDP
};

}  // namespace

const char* feed_refusal_name(FeedRefusal refusal) {
  switch (refusal) {
    case FeedRefusal::too_long: return "too long";
    case FeedRefusal::not_text: return "not text";
    case FeedRefusal::field_count: return "wrong number of fields";
    case FeedRefusal::not_a_number: return "not a number";
    case FeedRefusal::not_finite: return "NaN or infinite";
    case FeedRefusal::out_of_range: return "out of range";
    case FeedRefusal::sender: return "from another address";
    case FeedRefusal::count_: break;
  }
  return "refused";
}

std::unique_ptr<FeedProtocol> make_feed_protocol(std::string_view name) {
  for (const ProtocolRow& row : protocols)
    if (row.name == name) return row.make();
  return nullptr;
}

std::string feed_protocol_names() {
  std::string names;
  // One row gives "flightgear" with its quotes; a further row would be set off by a comma and a
  // space.
  for (const ProtocolRow& row : protocols) names += (names.empty() ? "\"" : ", \"") + std::string(row.name) + "\"";
  return names;
}

}  // namespace host
