#include "store/settings_saver.h"

#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "store/directories.h"
#include "store/keyring.h"
#include "store/settings.h"

namespace ember {

struct SettingsSaver::State {
  struct Pending {
    std::string username;
    std::string password;
    bool remember = false;
    Settings record;
    unsigned long long generation = 0;
  };

  std::filesystem::path config_directory;
  std::shared_ptr<Keyring> keyring;
  std::mutex mutex;  // never held during a keyring call
  std::deque<Pending> queue;
  bool worker_running = false;
  unsigned long long generation = 0;  // of the newest file write

  // Runs on the keyring thread until the queue is empty.
  static void work(State* state) {
    std::unique_lock lock(state->mutex);
    while (!state->queue.empty()) {
      Pending next = std::move(state->queue.front());
      state->queue.pop_front();
      lock.unlock();
      const PasswordPlace place =
          keep_password(*state->keyring, next.username, next.password, next.remember);
      lock.lock();
      // Only the newest save may rewrite the file; an older one that learned late that
      // no keyring is there would otherwise bring back an earlier user.
      if (place == PasswordPlace::File && next.generation == state->generation) {
        next.record.secret = encode_secret(next.password);
        write_settings(state->config_directory, next.record);
      }
    }
    state->worker_running = false;
  }
};

SettingsSaver::SettingsSaver(std::filesystem::path config_directory,
                             std::shared_ptr<Keyring> keyring)
    : state_(std::make_unique<State>()) {
  state_->config_directory = std::move(config_directory);
  state_->keyring = std::move(keyring);
}

SettingsSaver::~SettingsSaver() = default;

void SettingsSaver::save(std::string_view username, std::string_view password, bool remember,
                         std::string_view language) {
  auto record = signed_in_record(username, remember, language);
  // A record that cannot be written as JSON is abandoned before the keyring is touched.
  if (!record) return;

  std::unique_lock lock(state_->mutex);
  write_settings(state_->config_directory, *record);
  state_->queue.push_back(State::Pending{std::string(username), std::string(password), remember,
                                         *record, ++state_->generation});
  if (state_->worker_running) return;
  state_->worker_running = true;
  if (!threads_.start([state = state_.get()](const std::stop_token&) { State::work(state); })) {
    // No thread to be had: the keyring's part runs here, as it did before threads.
    lock.unlock();
    State::work(state_.get());
  }
}

bool SettingsSaver::wait_until_idle(std::chrono::milliseconds bound) {
  return threads_.join_for(bound);
}

SettingsSaver& system_settings_saver() {
  static SettingsSaver* const saver =
      new SettingsSaver(config_dir(), std::shared_ptr<Keyring>(&system_keyring(), [](Keyring*) {}));
  return *saver;
}

}  // namespace ember
