#pragma once
// Work that runs beside the caller on a thread nobody joins: the window's side jobs
// (the server probe, the password lookup, the play, the game's reaper) report through
// shared state and wakes, never through the thread itself.

#include <functional>

namespace ember {

// Starts `work` on a detached thread. False when the system has no thread to give (or
// no memory to start one); `work` has not run then, and the caller decides what
// happens without it: run it in place, or report that it could not start.
[[nodiscard]] bool start_detached_thread(std::function<void()> work);

}  // namespace ember
