/*
 * Tracks one held button while numbered releases may overtake their presses: release queues an
 * unmatched number and released_before_press takes it out again. Neither press nor release checks
 * may(), and release only reports a match; let_go ends the hold.
 */
#include "tools/gaugehost/live/held_button.h"

#include <algorithm>

namespace gaugehost {

bool HeldButton::released_before_press(std::optional<uint64_t> click) {
  if (!click) return false;
  const auto early = std::find(early_releases_.begin(), early_releases_.end(), *click);
  if (early == early_releases_.end()) return false;
  early_releases_.erase(early);
  return true;
}

void HeldButton::press(int x, int y, std::optional<uint64_t> click, const std::string& page) {
  down_ = true;
  holder_ = page;
  x_ = x;
  y_ = y;
  click_ = click.value_or(0);
  until_ = Clock::now() + lease;
}

void HeldButton::renew(const std::string& page) {
  if (down_ && may(page)) until_ = Clock::now() + lease;
}

bool HeldButton::release(std::optional<uint64_t> click) {
  // A press held without a number (0) matches any release.
  if (!click || (down_ && (click_ == *click || click_ == 0))) return true;
  if (std::find(early_releases_.begin(), early_releases_.end(), *click) == early_releases_.end()) {
    // Not the press held now: its press is still on its way.
    early_releases_.push_back(*click);
    // A 17th number pushes out the oldest.
    if (early_releases_.size() > early_releases_kept) early_releases_.pop_front();
  }
  return false;
}

void HeldButton::let_go() {
  down_ = false;
  click_ = 0;
  holder_.clear();
}

}  // namespace gaugehost
