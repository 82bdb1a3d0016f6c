#pragma once
// Waiting for what another thread or process does: the condition is asked again and
// again until it holds. The bound only keeps a broken build from hanging the run; a
// passing test returns as soon as the condition holds, so no verdict depends on time.

#include <chrono>
#include <thread>

namespace ember::test {

// True as soon as `done()` is; false when it still is not once `bound` has passed.
// `poll` is the pause between two questions (longer for costly ones, such as a
// screenshot or a child process).
template <class Check>
bool eventually(std::chrono::milliseconds bound, Check&& done,
                std::chrono::milliseconds poll = std::chrono::milliseconds(10)) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(poll);
  }
  return static_cast<bool>(done());
}

}  // namespace ember::test
