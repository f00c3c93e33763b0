#pragma once
// The UDP socket of a panel's feed: it listens where the panel file says,
// hands each datagram that waits to the feed with its sender, and sends the
// feed's replies back to the simulator. It never blocks: a frame reads what
// has come and goes on.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "host/feed/feed.h"

namespace gaugehost {

class FeedSocket {
 public:
  // At most this many datagrams are read a call: a flood waits in the
  // kernel's bounded buffer (and is dropped there) instead of stalling a
  // frame.
  static constexpr size_t max_datagrams_a_call = 1000;

  // Listens at the config's address (port 0: any free port). Throws
  // host::HostError "cannot listen for the feed on ADDRESS: reason".
  explicit FeedSocket(const host::FeedConfig& config);
  ~FeedSocket();
  FeedSocket(const FeedSocket&) = delete;
  FeedSocket& operator=(const FeedSocket&) = delete;

  // "127.0.0.1:5500", with the port the socket has.
  const std::string& listening() const { return listening_; }
  // Every datagram waiting, up to max_datagrams_a_call, to the feed.
  void receive(host::Feed& feed, host::Feed::Clock::time_point now);
  // A datagram to the config's send_to; a failure (nobody listening) is
  // not the panel's concern.
  void send(const std::string& datagram);

 private:
  int fd_ = -1;
  std::string listening_;
  bool sends_ = false;
  std::vector<char> buffer_;
  std::vector<unsigned char> destination_;  // a sockaddr_in
};

}  // namespace gaugehost
