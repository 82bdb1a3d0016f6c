#pragma once
// The threads beside the window (the server probe, the password lookup, each Play,
// the keyring saver, the game's reaper) belong to one owner. Each gets a stop token;
// at close the owner asks them all to stop and waits a bounded time for them to end.
// A thread still running past that bound is one blocked where no token reaches (a
// keyring prompt, a name lookup): the caller then leaves the process without running
// static destructors under it.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>

namespace ember {

class ThreadOwner {
 public:
  using Work = std::function<void(std::stop_token)>;

  ThreadOwner() = default;
  ThreadOwner(const ThreadOwner&) = delete;
  ThreadOwner& operator=(const ThreadOwner&) = delete;
  // The window's state is built and then moved into place, before its first thread:
  // only an owner that has started none may be moved (its threads would hold on to the
  // owner they started on), and moving one that has ends the program.
  ThreadOwner(ThreadOwner&& other) noexcept;
  // Asks every thread to stop and joins them all, however long that takes.
  ~ThreadOwner();

  // Starts `work` on a new thread whose token stops with request_stop(). False when
  // the system has no thread (or no memory) to give, or the owner is stopping; `work`
  // has not run then, and the caller decides what happens without it.
  [[nodiscard]] bool start(Work work);

  // Every token stops, and start() refuses from now on. Never taken back.
  void request_stop();

  // Waits until every thread has ended or `bound` has passed, joining the ended ones.
  // True when none is left.
  bool join_for(std::chrono::steady_clock::duration bound);

  // Threads started and not yet ended.
  std::size_t running() const;

 private:
  struct Slot {
    std::jthread thread;
    bool ended = false;
  };

  void join_ended(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  std::condition_variable ended_;
  std::stop_source stop_;
  std::list<Slot> slots_;
};

}  // namespace ember
