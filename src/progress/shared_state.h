#pragma once
// The one record the background threads share with the window. A writer replaces a
// field under the lock and then wakes the window; the window copies the record at
// the start of every frame. Nothing is queued: the latest value wins.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"
#include "progress/phase.h"

namespace ember {

class SharedState {
 public:
  struct Snapshot {
    std::optional<std::string> server_url;
    ServerState server;
    std::optional<Phase> phase;
  };

  Snapshot snapshot() const;
  std::optional<Phase> phase() const;
  std::optional<std::string> server_url() const;
  bool busy() const;

  void set_phase(Phase phase);
  // Receives every phase stored from now on, on the storing thread once the lock is
  // released: the launcher's log listens here, so each sentence shown is also written
  // down, whoever stored it.
  void set_phase_observer(std::function<void(const Phase&)> observer);
  void set_server_url(std::string url);
  void set_server(ServerState server);

  // What a stop does at once to a child a step is waiting for (ends its process group).
  using StopAction = std::function<void()>;

  // The player closed the window: background work starts nothing new and ends what
  // it can, keeping whatever it has written for the next run. Never taken back. Waits
  // for a start under way (start_unless_stopped) and runs the stop action handed in.
  void request_stop();
  bool stop_requested() const;

  // Runs `start` unless a stop was requested, holding the lock that request_stop takes
  // across both: a stop either comes first (nothing starts, false) or returns only once
  // `start` has, so nothing starts after the window was told that Play stopped. What
  // `start` gives back runs in the next request_stop, until withdraw_stop_action().
  // `start` must be short (a spawn) and must not call request_stop.
  bool start_unless_stopped(const std::function<StopAction()>& start);
  // Once the child is over (and before its process number can be reused).
  void withdraw_stop_action();

 private:
  std::atomic<bool> stop_requested_{false};
  std::mutex stop_mutex_;  // across "stopped?" and a start, and the stop action
  StopAction stop_action_;
  mutable std::mutex mutex_;
  std::optional<std::string> server_url_;
  ServerState server_;
  std::optional<Phase> phase_;
  std::shared_ptr<const std::function<void(const Phase&)>> observer_;
};

// What every reporting operation receives: the shared record and a way to wake the
// window, which must be safe to call from any thread. Copyable and cheap.
struct Reporter {
  std::shared_ptr<SharedState> state;
  std::function<void()> wake;

  // Replace the phase, then wake the window (never while holding the lock).
  void report(Phase phase) const;
  void wake_ui() const;
  // True once the window has asked background work to stop.
  bool stop_requested() const;
  // SharedState::start_unless_stopped; without a record nothing can stop the start.
  bool start_unless_stopped(const std::function<SharedState::StopAction()>& start) const;
  void withdraw_stop_action() const;
};

// A failure once the player has closed the window, so the step that asks starts
// nothing new; what earlier steps wrote stays for the next run. Nobody reads its
// sentence, STOPPED: the window is gone.
inline constexpr const char* STOPPED = "Play stopped: the launcher was closed.";
inline Failure stopped_failure() { return Failure{ErrorCode::Stopped, STOPPED}; }
Outcome unless_stopped(const Reporter& reporter);

// A reporter whose record nobody looks at, for callers that want no progress.
Reporter silent_reporter();

// The status-sentence callback that the runtime and launch steps receive.
using StatusCallback = std::function<void(const std::string&)>;

}  // namespace ember
