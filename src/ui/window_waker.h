#pragma once
// Wakes the window's event loop from any thread. Once the window is gone, a wake does
// nothing, so a report that arrives late cannot touch a shut-down SDL.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace ember {

class WindowWaker {
 public:
  // `post` pushes the wake-up into the event loop (an SDL user event).
  explicit WindowWaker(std::function<void()> post) : post_(std::move(post)) {}

  void wake() {
    std::lock_guard lock(mutex_);
    if (open_) post_();
  }
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }

 private:
  std::mutex mutex_;
  bool open_ = true;
  std::function<void()> post_;
};

}  // namespace ember
