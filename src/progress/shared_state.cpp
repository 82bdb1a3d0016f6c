/*
 * Holds what the play worker and the screen share: server address, server state and phase under
 * mutex_, and the stop flag and stop action under stop_mutex_. Reporter pairs an optional
 * SharedState with a wake callback; without a state, reports only wake the screen and no stop is
 * ever seen.
 */
#include "progress/shared_state.h"

#include <utility>

namespace ember {

bool operator==(const Phase::Busy& a, const Phase::Busy& b) { return a.text == b.text; }
bool operator==(const Phase::Checking& a, const Phase::Checking& b) {
  return a.file == b.file && a.index == b.index && a.count == b.count;
}
bool operator==(const Phase::Downloading& a, const Phase::Downloading& b) {
  // retry and patch are not compared, so two Downloading phases that differ only there are equal.
  return a.file == b.file && a.done == b.done && a.total == b.total &&
         a.bytes_per_second == b.bytes_per_second;
}
bool operator==(const Phase::Started&, const Phase::Started&) { return true; }
bool operator==(const Phase::Failed& a, const Phase::Failed& b) { return a.text == b.text; }
bool operator==(const Phase& a, const Phase& b) { return a.value == b.value; }

SharedState::Snapshot SharedState::snapshot() const {
  std::lock_guard lock(mutex_);
  return Snapshot{server_url_, server_, phase_};
}

std::optional<Phase> SharedState::phase() const {
  std::lock_guard lock(mutex_);
  return phase_;
}

std::optional<std::string> SharedState::server_url() const {
  std::lock_guard lock(mutex_);
  return server_url_;
}

bool SharedState::busy() const {
  std::lock_guard lock(mutex_);
  return phase_ && phase_->busy();
}

void SharedState::set_phase(Phase phase) {
  // The observer is copied out and called after the lock is released, so it may read this state
  // without deadlocking; the shared_ptr keeps it alive if it is replaced meanwhile.
  std::shared_ptr<const std::function<void(const Phase&)>> observer;
  {
    std::lock_guard lock(mutex_);
    observer = observer_;
    if (!observer) {
      // With no observer the phase is moved in; otherwise a copy stays here for the call below.
      phase_ = std::move(phase);
      return;
    }
    phase_ = phase;
  }
  (*observer)(phase);
}

void SharedState::set_phase_observer(std::function<void(const Phase&)> observer) {
  // An empty function is stored as nullptr, which set_phase tests to skip the call.
  auto shared = observer
                    ? std::make_shared<const std::function<void(const Phase&)>>(std::move(observer))
                    : nullptr;
  std::lock_guard lock(mutex_);
  observer_ = std::move(shared);
}

void SharedState::set_server_url(std::string url) {
  std::lock_guard lock(mutex_);
  server_url_ = std::move(url);
}

void SharedState::set_server(ServerState server) {
  std::lock_guard lock(mutex_);
  server_ = server;
}

void SharedState::request_stop() {
  std::lock_guard lock(stop_mutex_);
  stop_requested_.store(true, std::memory_order_relaxed);
  if (stop_action_) std::exchange(stop_action_, {})();
}

bool SharedState::stop_requested() const { return stop_requested_.load(std::memory_order_relaxed); }

bool SharedState::start_unless_stopped(const std::function<StopAction()>& start) {
  std::lock_guard lock(stop_mutex_);
  if (stop_requested_.load(std::memory_order_relaxed)) return false;
  stop_action_ = start();
  return true;
}

void SharedState::withdraw_stop_action() {
  std::lock_guard lock(stop_mutex_);
  stop_action_ = {};
}

void Reporter::report(Phase phase) const {
  if (state) state->set_phase(std::move(phase));
  wake_ui();
}

void Reporter::wake_ui() const {
  if (wake) wake();
}

bool Reporter::stop_requested() const { return state && state->stop_requested(); }

bool Reporter::start_unless_stopped(const std::function<SharedState::StopAction()>& start) const {
  // Without a state nothing can stop the start, so start always runs and the stop action it
  // returns is dropped.
  if (state) return state->start_unless_stopped(start);
  start();
  return true;
}

void Reporter::withdraw_stop_action() const {
  if (state) state->withdraw_stop_action();
}

Outcome unless_stopped(const Reporter& reporter) {
  if (reporter.stop_requested()) return stopped_failure();
  return {};
}

Reporter silent_reporter() { return Reporter{std::make_shared<SharedState>(), {}}; }

}  // namespace ember
