#pragma once
// Remembers a successful sign-in without letting the keyring hold anything up.
//
// A Secret Service may keep a store call waiting for as long as its own prompt is
// open ("Choose password for new keyring", an unlock dialog), so launcher.json is
// written at once and the keyring's part runs on a thread of the saver's own while
// the caller goes on. Saves never overlap: a save made while an earlier one still
// waits for the keyring runs after it, and only the newest save may still change the
// file (a keyring that turns out to be missing puts the hex secret there).

#include <chrono>
#include <filesystem>
#include <memory>
#include <string_view>

namespace ember {

class Keyring;

class SettingsSaver {
 public:
  SettingsSaver(std::filesystem::path config_directory, std::shared_ptr<Keyring> keyring);
  ~SettingsSaver();
  SettingsSaver(const SettingsSaver&) = delete;
  SettingsSaver& operator=(const SettingsSaver&) = delete;

  // Writes launcher.json now and hands the password to the keyring thread.
  void save(std::string_view username, std::string_view password, bool remember,
            std::string_view language);

  // Waits until no keyring call is left, at most `bound`; true when none is.
  bool wait_until_idle(std::chrono::milliseconds bound);

 private:
  struct State;
  std::shared_ptr<State> state_;  // shared with the keyring thread, which may outlive this
};

// The saver production uses: the player's config folder and the desktop keyring. It
// is never destroyed, so a keyring call still waiting at exit has something to return to.
SettingsSaver& system_settings_saver();

}  // namespace ember
