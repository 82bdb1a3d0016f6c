#pragma once
// The remembered password comes from the desktop keyring, which may first show its
// unlock prompt and wait for the player. The lookup therefore runs on a thread of its
// own: the window opens at once and fills the field when the answer arrives.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ember {

class PasswordLookup {
 public:
  // Runs `lookup` for `user` on a thread of its own (here and now, when no thread can
  // start) and calls `wake` once the answer is ready.
  PasswordLookup(std::string user, std::function<std::string()> lookup, std::function<void()> wake);

  const std::string& user() const { return user_; }
  // The answer, once it has arrived.
  std::optional<std::string> answer() const;

 private:
  struct Slot;
  std::string user_;
  std::shared_ptr<Slot> slot_;  // shared with the thread, which may outlive this
};

}  // namespace ember
