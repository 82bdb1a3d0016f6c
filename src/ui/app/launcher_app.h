#pragma once
// The window's application state: the form's fields, where the servers and the game
// live, and the record shared with the background threads. Only the UI thread
// touches it, so nothing here needs a lock.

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
  ThreadOwner threads;
  std::shared_ptr<PlayControl> play_control;
  std::size_t language = 0;  // row of LANGUAGES
  bool create_mode = false;
  bool remember = true;
  // The remembered password while the keyring has not answered yet.
  std::optional<PasswordLookup> password_lookup;

  // Wakes the window from any thread; handed to every background reporter.
  std::function<void()> wake;

  Reporter reporter() const { return Reporter{shared, wake}; }
};

// The part of creation that needs no window: the fields from the saved settings, a
// fresh shared record, the servers and the game folder. The password comes later,
// through `password_lookup`.
LauncherApp make_launcher_app(const Settings& settings, std::vector<std::string> servers,
                              std::filesystem::path game_dir, std::function<void()> wake);

// Which of the form's two tabs the player is on.
inline FormMode form_mode(const LauncherApp& app) {
  return app.create_mode ? FormMode::CreateAccount : FormMode::SignIn;
}

// Fills the Password field from the keyring's answer once it is there, unless the
// player has meanwhile typed a password, changed the user or cleared "Remember me".
void take_remembered_password(LauncherApp& app);

}  // namespace ember
