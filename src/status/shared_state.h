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

#include "status/phase.h"
#include "status/result.h"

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

  // The player closed the window: background work starts nothing new and ends what
  // it can, keeping whatever it has written for the next run. Never taken back.
  void request_stop();
  bool stop_requested() const;

 private:
  std::atomic<bool> stop_requested_{false};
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
};

// A failure once the player has closed the window, so the step that asks starts
// nothing new; what earlier steps wrote stays for the next run. Nobody reads its
// sentence, STOPPED: the window is gone.
inline constexpr const char* STOPPED = "Play stopped: the launcher was closed.";
Outcome unless_stopped(const Reporter& reporter);

// A reporter whose record nobody looks at, for callers that want no progress.
Reporter silent_reporter();

// The status-sentence callback that the runtime and launch steps receive.
using StatusCallback = std::function<void(const std::string&)>;

}  // namespace ember
