#include "tools/gaugehost/common/feed_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/base/host_error.h"

namespace gaugehost {
namespace {

sockaddr_in ipv4(const host::FeedAddress& address) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(address.port);
  inet_pton(AF_INET, address.host.c_str(), &a.sin_addr);
  return a;
}

}  // namespace

FeedSocket::FeedSocket(const host::FeedConfig& config) : buffer_(host::max_feed_datagram + 1) {
  const auto fail = [&](const std::string& what) {
    const std::string reason = std::strerror(errno);
    if (fd_ >= 0) close(fd_);
    throw host::HostError("cannot " + what + " for the feed on " + config.listen.text() + ": " + reason);
  };
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) fail("open a socket");
  const sockaddr_in listen = ipv4(config.listen);
  if (bind(fd_, reinterpret_cast<const sockaddr*>(&listen), sizeof listen) != 0) fail("listen");
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &size);
  listening_ = config.listen.host + ":" + std::to_string(ntohs(bound.sin_port));
  if (config.send_to) {
    const sockaddr_in to = ipv4(*config.send_to);
    destination_.assign(reinterpret_cast<const unsigned char*>(&to), reinterpret_cast<const unsigned char*>(&to) + sizeof to);
    sends_ = true;
  }
}

FeedSocket::~FeedSocket() { close(fd_); }

void FeedSocket::receive(host::Feed& feed, host::Feed::Clock::time_point now) {
  for (size_t n = 0; n < max_datagrams_a_call; ++n) {
    sockaddr_in from{};
    socklen_t size = sizeof from;
    // MSG_TRUNC: the datagram's whole length, so that one too long for the
    // buffer is refused as such rather than read cut short.
    const ssize_t got = recvfrom(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT | MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&from), &size);
    if (got < 0) return;  // nothing more waits (or an error the next call sees again)
    char sender[INET_ADDRSTRLEN] = "";
    if (from.sin_family == AF_INET) inet_ntop(AF_INET, &from.sin_addr, sender, sizeof sender);
    const size_t length = size_t(got);
    // A datagram longer than the buffer is handed as the buffer full plus
    // one byte more, which every protocol refuses as too long.
    feed.take(std::string_view(buffer_.data(), std::min(length, buffer_.size())), sender, now);
  }
}

void FeedSocket::send(const std::string& datagram) {
  if (!sends_) return;
  (void)sendto(fd_, datagram.data(), datagram.size(), MSG_DONTWAIT,
               reinterpret_cast<const sockaddr*>(destination_.data()), socklen_t(destination_.size()));
}

}  // namespace gaugehost
