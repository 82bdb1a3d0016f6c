/*
 * Keeps one Play's stop flag and its stop action; one mutex orders a stop against a start, so a
 * stop either prevents the start or runs its action.
 */
#include "progress/play_control.h"

#include <utility>

namespace ember {

void PlayControl::request_stop() {
  std::lock_guard lock(mutex_);
  stopped_.store(true, std::memory_order_relaxed);
  // exchange empties the slot before the call, so a second stop runs nothing.
  if (stop_action_) std::exchange(stop_action_, {})();
}

Outcome PlayControl::checkpoint() const {
  if (stopped_.load(std::memory_order_relaxed)) return stopped_failure();
  return {};
}

bool PlayControl::start_if_not_stopped(const std::function<StopAction()>& start) {
  std::lock_guard lock(mutex_);
  if (stopped_.load(std::memory_order_relaxed)) return false;
  stop_action_ = start();
  return true;
}

void PlayControl::withdraw_stop_action() {
  std::lock_guard lock(mutex_);
  stop_action_ = {};
}

}  // namespace ember
