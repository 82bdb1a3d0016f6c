#pragma once
// The window's application state: the form's fields, where the servers and the game
// live, the record shared with the background threads, the services a test may
// replace and the owner of those threads. Only the UI thread touches it, so nothing
// here needs a lock.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/thread_owner.h"
#include "progress/play_control.h"
#include "progress/shared_state.h"
#include "store/settings.h"
#include "ui/app/password_lookup.h"
#include "ui/app/services.h"
#include "ui/screen/logo_sprite.h"
#include "ui/screen/screen_layout.h"

namespace ember {

// A texture already uploaded to the GPU, with its image size.
struct Texture {
  unsigned id = 0;
  float width = 0;
  float height = 0;
};

struct LauncherApp {
  // The app owns its threads, so it is built where it stays: neither copied nor moved.
  LauncherApp() = default;
  // The fields from the saved settings, a fresh shared record, the servers, the game
  // folder and the services.
  LauncherApp(const Settings& settings, std::vector<std::string> servers_to_try,
              std::filesystem::path game_folder, std::function<void()> wake_window,
              Services services_to_use);

  std::optional<Texture> logo;
  // The logo made ready for the places the layout puts it (busy view and form).
  std::vector<LogoSprite> logo_sprites;
  std::vector<std::string> servers;
  std::filesystem::path game_dir;
  std::string username;
  std::string email;
  std::string password;
  std::string repeat;
  std::optional<std::chrono::steady_clock::time_point> started_seen_at;
  std::optional<std::uint64_t> download_limit;  // bytes per second, from the environment
  std::shared_ptr<SharedState> shared;
  // The control of the latest Play, which the close stops.
  std::shared_ptr<PlayControl> play_control;
  std::size_t language = 0;  // row of LANGUAGES
  bool create_mode = false;
  bool remember = true;
  // The remembered password while the keyring has not answered yet.
  std::optional<PasswordLookup> password_lookup;

  // Wakes the window from any thread; handed to every background reporter.
  std::function<void()> wake;
  Services services;

  Reporter reporter() const { return Reporter{shared, wake}; }

  // Every thread the window starts (the status probe, the password lookup, each Play)
  // runs on this owner, which the close asks to stop and joins within a bound. Last,
  // so that it is joined before anything those threads were handed goes.
  ThreadOwner threads;
};

// The part of creation that needs no window: the fields from the saved settings, a
// fresh shared record, the servers, the game folder and the services. The password
// comes later, through start_password_lookup.
LauncherApp make_launcher_app(const Settings& settings, std::vector<std::string> servers,
                              std::filesystem::path game_dir, std::function<void()> wake,
                              Services services);

// Asks the services for the remembered password on a thread of the app's, when the
// settings remember a user; the field is filled once the answer is there.
void start_password_lookup(LauncherApp& app, const Settings& settings);

// Which of the form's two tabs the player is on.
inline FormMode form_mode(const LauncherApp& app) {
  return app.create_mode ? FormMode::CreateAccount : FormMode::SignIn;
}

// Fills the Password field from the keyring's answer once it is there, unless the
// player has meanwhile typed a password, changed the user or cleared "Remember me".
void take_remembered_password(LauncherApp& app);

}  // namespace ember
