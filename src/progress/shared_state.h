#pragma once
// The one record the background threads share with the window. A writer replaces a
// field under the lock and then wakes the window; the window copies the record at
// the start of every frame. Nothing is queued: the latest value wins.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"
#include "progress/phase.h"
#include "progress/play_control.h"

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
  // Marks the start of a step of Play for whoever listens (the launcher's log, on the
  // marking thread); the record itself and the screen do not change.
  void begin_step(const StepBegun& step);
  void set_step_observer(std::function<void(const StepBegun&)> observer);
  void set_server_url(std::string url);
  void set_server(ServerState server);

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> server_url_;
  ServerState server_;
  std::optional<Phase> phase_;
  std::shared_ptr<const std::function<void(const Phase&)>> observer_;
  std::shared_ptr<const std::function<void(const StepBegun&)>> step_observer_;
};

// What every reporting operation receives: the shared record, a way to wake the
// window, which must be safe to call from any thread, and the control of the Play it
// works for. Copyable and cheap. Without a record nothing is shown; without a control
// nothing stops the work.
struct Reporter {
  std::shared_ptr<SharedState> state;
  std::function<void()> wake;
  std::shared_ptr<PlayControl> control = nullptr;

  // Replace the phase, then wake the window (never while holding the lock).
  void report(Phase phase) const;
  void wake_ui() const;
  // SharedState::begin_step.
  void begin_step(std::string name, std::optional<std::uint64_t> listed = std::nullopt) const;
  // PlayControl::checkpoint: STOPPED once the window has asked Play to stop.
  Outcome checkpoint() const;
  // PlayControl::start_if_not_stopped; without a control nothing can stop the start.
  bool start_if_not_stopped(const std::function<PlayControl::StopAction()>& start) const;
  void withdraw_stop_action() const;
};

// A reporter whose record nobody looks at, for callers that want no progress.
Reporter silent_reporter();

}  // namespace ember
