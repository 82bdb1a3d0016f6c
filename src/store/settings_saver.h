#pragma once
// Remembers a successful sign-in without letting the keyring hold anything up.
//
// A Secret Service may keep a store call waiting for as long as its own prompt is
// open ("Choose password for new keyring", an unlock dialog), so launcher.json is
// written at once and the keyring's part runs on a thread the saver owns while the
// caller goes on. Saves never overlap: a save made while an earlier one still waits
// for the keyring runs after it, and only the newest save may still change the file
// (a keyring that turns out to be missing puts the hex secret there).

#include <chrono>
#include <filesystem>
#include <memory>
#include <string_view>

#include "base/thread_owner.h"

namespace ember {

class Keyring;

class SettingsSaver {
 public:
  SettingsSaver(std::filesystem::path config_directory, std::shared_ptr<Keyring> keyring);
  // Waits for a keyring call still under way, however long: the password it carries is
  // not given up by going away. Callers that cannot wait use wait_until_idle first.
  ~SettingsSaver();
  SettingsSaver(const SettingsSaver&) = delete;
  SettingsSaver& operator=(const SettingsSaver&) = delete;

  // Writes launcher.json now and hands the password to the keyring thread.
  void save(std::string_view username, std::string_view password, bool remember,
            std::string_view language);

  // Waits until the keyring thread has ended and been joined, at most `bound`; true
  // when no such thread is left.
  bool wait_until_idle(std::chrono::milliseconds bound);

 private:
  struct State;
  std::unique_ptr<State> state_;
  // The keyring thread. It is never asked to stop (a password on its way into the
  // keyring matters), only waited for. Last, so it is joined before the state goes.
  ThreadOwner threads_;
};

// The saver production uses: the player's config folder and the desktop keyring. It
// is never destroyed, so a keyring call still waiting at exit has something to return to.
SettingsSaver& system_settings_saver();

}  // namespace ember
