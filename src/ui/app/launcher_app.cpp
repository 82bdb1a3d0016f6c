#include "ui/app/launcher_app.h"

#include <utility>

#include "base/text.h"
#include "ui/app/languages.h"

namespace ember {

LauncherApp make_launcher_app(const Settings& settings, std::vector<std::string> servers,
                              std::filesystem::path game_dir, std::function<void()> wake) {
  LauncherApp app;
  app.servers = std::move(servers);
  app.language = find_language(settings.language);
  app.game_dir = std::move(game_dir);
  app.username = settings.username;
  app.remember = settings.remember;
  app.shared = std::make_shared<SharedState>();
  app.create_mode = settings.username.empty();
  app.wake = std::move(wake);
  return app;
}

void take_remembered_password(LauncherApp& app) {
  if (!app.password_lookup) return;
  std::optional<std::string> answer = app.password_lookup->answer();
  if (!answer) return;
  // A password only comes back for a user who asked to be remembered, and only as
  // text the fields can hold.
  if (app.password.empty() && app.remember && app.username == app.password_lookup->user() &&
      text::is_valid_utf8(*answer)) {
    app.password = std::move(*answer);
  }
  app.password_lookup.reset();
}

}  // namespace ember
