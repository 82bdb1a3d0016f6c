#pragma once
// What the window's close waits for: its own threads (the status probe, the password
// lookup, each Play), which it asks to stop, and the keyring saver's thread, which it
// does not stop, since the password on its way into the keyring matters. Both waits
// are bounded; a thread still running past its bound is one blocked where no stop
// reaches (a keyring prompt, a request under way), and the process then leaves
// without running destructors under it.

#include <chrono>

#include "base/thread_owner.h"
#include "store/settings_saver.h"

namespace ember {

struct CloseBounds {
  // For the window's own threads, which end at their next look at the stop.
  std::chrono::milliseconds window_threads;
  // For a password on its way into the keyring, whose unlock prompt may be open.
  std::chrono::milliseconds keyring;
};

inline constexpr CloseBounds CLOSE_BOUNDS{std::chrono::seconds(3), std::chrono::minutes(2)};

// Asks every thread of `window_threads` to stop, then waits for the saver's keyring
// thread (when there is a saver) and for the window's threads, each at most its bound
// counted from this call. True when every one of them has ended and been joined;
// false when one is still running, and the caller leaves the process at once.
bool join_threads_at_close(ThreadOwner& window_threads, SettingsSaver* saver,
                           const CloseBounds& bounds);

}  // namespace ember
