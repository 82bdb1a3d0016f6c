#pragma once
// Everything one press of Play hands to its worker thread.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/thread_owner.h"
#include "generated/launcher_version.h"
#include "net/api_client.h"
#include "play/carried_roots.h"
#include "progress/play_control.h"
#include "progress/shared_state.h"
#include "store/settings_saver.h"
#include "wine/wine_setup.h"

namespace ember {

struct PlayJob {
  std::vector<std::string> servers;  // the probe's server_url alone, or every candidate
  // Every address the launcher may use, whichever the probe chose: whether a carried
  // root names any of them decides whether an address no root names is refused. Empty:
  // `servers`.
  std::vector<std::string> candidates;
  std::string username;  // trimmed
  std::string email;     // trimmed; only used when creating an account
  std::string password;  // as typed
  std::string language;  // two-letter code
  std::filesystem::path game_dir;
  Reporter reporter;
  bool create_account = false;
  bool remember = false;
  ClientOptions client_options;         // production defaults; tests hand in their authorities
  std::optional<WineSetup> wine_setup;  // absent: the user's data directory and environment
  std::shared_ptr<SettingsSaver> settings_saver;
  // The roots of signed releases the launcher carries; absent: the built-in one and
  // the one installed beside the executable.
  std::optional<std::vector<CarriedRoot>>
      carried_roots;  // absent: the player's config folder and keyring
  // This Play's stop, handed to every step with the reporter; absent: nothing stops it.
  std::shared_ptr<PlayControl> control;
  // The window's owner of threads: start_play runs the Play on it, and the game's reaper
  // runs there too. Absent: the Play runs where it is called and the wrapper is not reaped.
  ThreadOwner* threads = nullptr;
};

}  // namespace ember
