#pragma once
// Wakes the window's event loop from any thread. Once the window is gone, a wake does
// nothing, so a report that arrives late cannot touch a shut-down SDL.
//
// At most one wake-up waits in the event queue at a time. Reporters may report far
// faster than frames are painted (a verification of many small files reports once per
// file), and SDL's queue holds a bounded number of events: unchecked, the wake-ups
// would fill it and SDL would drop the player's own input, a close request included.
// One pending wake-up is enough, because the frame it causes copies the latest record.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace ember {

class WindowWaker {
 public:
  // `post` pushes the wake-up into the event loop (an SDL user event) and says whether
  // it got in; one that did not is tried again by the next wake.
  explicit WindowWaker(std::function<bool()> post) : post_(std::move(post)) {}

  void wake() {
    std::lock_guard lock(mutex_);
    if (!open_ || pending_) return;
    pending_ = post_();
  }
  // The window has taken the wake-up out of its queue. Call it before the frame that
  // copies the shared record, so a report made after that copy posts a new wake-up.
  void taken() {
    std::lock_guard lock(mutex_);
    pending_ = false;
  }
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }

 private:
  std::mutex mutex_;
  bool open_ = true;
  bool pending_ = false;
  std::function<bool()> post_;
};

}  // namespace ember
