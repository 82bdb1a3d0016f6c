#pragma once
// The remembered password comes from the desktop keyring, which may first show its
// unlock prompt and wait for the player. The lookup therefore runs on a thread of the
// window's: the window opens at once and fills the field when the answer arrives.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/thread_owner.h"

namespace ember {

class PasswordLookup {
 public:
  // Runs `lookup` for `user` on a thread of `threads` (here and now, when no thread can
  // start) and calls `wake` once the answer is ready. Nothing can cut a keyring call
  // short, so the thread does not look at its stop token: the window's close joins it
  // within its bound or leaves it.
  PasswordLookup(std::string user, std::function<std::string()> lookup, std::function<void()> wake,
                 ThreadOwner& threads);

  const std::string& user() const { return user_; }
  // The answer, once it has arrived.
  std::optional<std::string> answer() const;

 private:
  struct Slot;
  std::string user_;
  // Shared with the thread: the field may take the answer (and drop this) while the
  // thread is still returning from its wake.
  std::shared_ptr<Slot> slot_;
};

}  // namespace ember
