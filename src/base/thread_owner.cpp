#include "base/thread_owner.h"

#include <exception>
#include <utility>

namespace ember {

ThreadOwner::~ThreadOwner() {
  request_stop();
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [this] {
    for (const Slot& slot : slots_)
      if (!slot.ended) return false;
    return true;
  });
  join_ended(lock);
}

bool ThreadOwner::start(Work work) {
  std::lock_guard lock(mutex_);
  if (stop_.stop_requested()) return false;
  try {
    Slot& slot = slots_.emplace_back();
    const auto mark_ended = [this, &slot] {
      std::lock_guard guard(mutex_);
      slot.ended = true;
      ended_.notify_all();
    };
    try {
      // The thread takes the owner's token rather than its own, so one request_stop
      // reaches every thread; the slot is only marked once the work has returned.
      slot.thread = std::jthread([work = std::move(work), token = stop_.get_token(), mark_ended] {
        work(token);
        mark_ended();
      });
    } catch (...) {
      slots_.pop_back();
      throw;
    }
    return true;
  } catch (const std::exception&) {
    return false;  // std::system_error without a thread, std::bad_alloc without memory
  }
}

void ThreadOwner::request_stop() {
  // Not under the lock: the stop callbacks run here, in this thread, and one that
  // waits for something a thread of this owner does (or asks the owner anything)
  // would otherwise wait for the lock held by its own caller. A start() racing with
  // this either sees the request or hands its thread a token that already has it.
  stop_.request_stop();
}

bool ThreadOwner::join_for(std::chrono::steady_clock::duration bound) {
  std::unique_lock lock(mutex_);
  ended_.wait_for(lock, bound, [this] {
    for (const Slot& slot : slots_)
      if (!slot.ended) return false;
    return true;
  });
  join_ended(lock);
  return slots_.empty();
}

std::size_t ThreadOwner::running() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const Slot& slot : slots_)
    if (!slot.ended) ++count;
  return count;
}

void ThreadOwner::join_ended(std::unique_lock<std::mutex>& lock) {
  // An ended thread has only its return left; it is joined outside the lock, since
  // its last act took that lock.
  std::list<Slot> ended;
  for (auto it = slots_.begin(); it != slots_.end();) {
    auto next = std::next(it);
    if (it->ended) ended.splice(ended.end(), slots_, it);
    it = next;
  }
  lock.unlock();
  for (Slot& slot : ended) slot.thread.join();
  lock.lock();
}

}  // namespace ember
