#include "ui/app/password_lookup.h"

#include <mutex>
#include <utility>

namespace ember {

struct PasswordLookup::Slot {
  std::mutex mutex;
  std::optional<std::string> answer;
};

PasswordLookup::PasswordLookup(std::string user, std::function<std::string()> lookup,
                               std::function<void()> wake, ThreadOwner& threads)
    : user_(std::move(user)), slot_(std::make_shared<Slot>()) {
  // Runs on the lookup's thread: nothing may escape it.
  auto work = [slot = slot_, lookup = std::move(lookup), wake = std::move(wake)] {
    std::string found;
    try {
      found = lookup();
    } catch (...) {
      found.clear();  // no password is as good as none remembered
    }
    {
      std::lock_guard lock(slot->mutex);
      slot->answer = std::move(found);
    }
    if (wake) wake();
  };
  if (!threads.start([work](const std::stop_token&) { work(); })) work();
}

std::optional<std::string> PasswordLookup::answer() const {
  std::lock_guard lock(slot_->mutex);
  return slot_->answer;
}

}  // namespace ember
