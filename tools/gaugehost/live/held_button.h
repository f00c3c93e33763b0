#pragma once
// The mouse button at a live bench: down at a face pixel from a press until
// its release, or until no page has said for a while that it is still held
// (a page closed mid-hold must not leave a knob turning). Presses and
// releases may carry a click number, so that a release arriving before its
// press (requests overtake each other) makes that press a click let go at
// once; a release without one lets go of whatever is held. A page that
// names itself holds the button as its own: another page's press, renewal
// or release leaves that hold alone.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace gaugehost {

class HeldButton {
 public:
  using Clock = std::chrono::steady_clock;
  // A held button is let go if no page says it is still held for this long.
  static constexpr auto lease = std::chrono::milliseconds(1500);

  bool down() const { return down_; }
  // The page that holds it down (empty: a request that named none).
  const std::string& holder() const { return holder_; }
  // Whether a page may press, renew or let go: any while the button is up,
  // else the page holding it; a request that names no page always may.
  bool may(const std::string& page) const { return !down_ || page.empty() || holder_.empty() || page == holder_; }
  int x() const { return x_; }
  int y() const { return y_; }

  // Whether the press of that number was released already; if so, its
  // press is to be made and let go at once, and the number is forgotten.
  bool released_before_press(std::optional<uint64_t> click);
  // The button goes down at (x, y).
  void press(int x, int y, std::optional<uint64_t> click, const std::string& page = "");
  // A page says the button is still down.
  void renew(const std::string& page = "");
  // Whether the button is down but no page has renewed it in time.
  bool lease_ended(Clock::time_point now) const { return down_ && now > until_; }
  // Whether the release lets go of the press held now; a release whose
  // press has not arrived yet is kept for it instead.
  bool release(std::optional<uint64_t> click);
  void let_go();

 private:
  // Releases whose press has not arrived yet; older ones are forgotten
  // (their presses are long lost).
  static constexpr size_t early_releases_kept = 16;
  bool down_ = false;
  int x_ = 0, y_ = 0;
  uint64_t click_ = 0;
  std::string holder_;  // the number of the press held, 0 if it came without one
  Clock::time_point until_{};
  std::deque<uint64_t> early_releases_;
};

}  // namespace gaugehost
