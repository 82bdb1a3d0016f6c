#include "ui/app/close_threads.h"

#include <algorithm>

namespace ember {

bool join_threads_at_close(ThreadOwner& window_threads, SettingsSaver* saver,
                           const CloseBounds& bounds) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point asked = Clock::now();
  window_threads.request_stop();
  // The keyring first: its wait is the long one, and the window's threads wind down
  // meanwhile. Both bounds count from the stop, so neither wait adds to the other.
  const bool saver_idle = saver == nullptr || saver->wait_until_idle(bounds.keyring);
  const auto left = std::max(Clock::duration::zero(),
                             asked + Clock::duration(bounds.window_threads) - Clock::now());
  const bool threads_joined = window_threads.join_for(left);
  return saver_idle && threads_joined;
}

}  // namespace ember
