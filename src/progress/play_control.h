#pragma once
// The control of one Play, handed to every step of it: the window's close stops it,
// and every step and every long loop asks checkpoint() where it may end. A pause would
// live here too, as a wait inside checkpoint(); there is none yet.

#include <atomic>
#include <functional>
#include <mutex>

#include "base/result.h"

namespace ember {

// A failure once the player has closed the window, so the step that asks starts
// nothing new; what earlier steps wrote stays for the next run. Nobody reads its
// sentence, STOPPED: the window is gone.
inline constexpr const char* STOPPED = "Play stopped: the launcher was closed.";
inline Failure stopped_failure() { return Failure{ErrorCode::Stopped, STOPPED}; }

class PlayControl {
 public:
  // What a stop does at once to a child a step is waiting for (ends its process group).
  using StopAction = std::function<void()>;

  PlayControl() = default;
  PlayControl(const PlayControl&) = delete;
  PlayControl& operator=(const PlayControl&) = delete;

  // The player closed the window: Play starts nothing new and ends what it can,
  // keeping whatever it has written for the next run. Never taken back. Waits for a
  // start under way (start_if_not_stopped) and runs the stop action handed in.
  void request_stop();

  // Where a step or a long loop may end: fails with STOPPED once a stop was requested.
  // Cheap enough for every block of a file.
  Outcome checkpoint() const;

  // Runs `start` unless a stop was requested, holding the lock that request_stop takes
  // across both: a stop either comes first (nothing starts, false) or returns only once
  // `start` has, so nothing starts after the window was told that Play stopped. What
  // `start` gives back runs in the next request_stop, until withdraw_stop_action().
  // `start` must be short (a spawn) and must not call request_stop.
  bool start_if_not_stopped(const std::function<StopAction()>& start);
  // Once the child is over (and before its process number can be reused).
  void withdraw_stop_action();

 private:
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;  // across "stopped?" and a start, and the stop action
  StopAction stop_action_;
};

}  // namespace ember
