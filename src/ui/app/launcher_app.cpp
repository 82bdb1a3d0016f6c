/*
 * Builds the launcher's state from saved settings and runs the remembered-password lookup.
 * start_password_lookup starts that lookup on the app's thread owner when the settings remember a
 * user. take_remembered_password, called each frame, polls it, uses the answer only if it is still
 * wanted, and then drops it.
 */
#include "ui/app/launcher_app.h"

#include <utility>

#include "base/text.h"
#include "ui/app/languages.h"

namespace ember {

LauncherApp::LauncherApp(const Settings& settings, std::vector<std::string> servers_to_try,
                         std::filesystem::path game_folder, std::function<void()> wake_window,
                         Services services_to_use)
    : servers(std::move(servers_to_try)),
      game_dir(std::move(game_folder)),
      username(settings.username),
      shared(std::make_shared<SharedState>()),
      language(find_language(settings.language)),
      create_mode(settings.username.empty()),
      remember(settings.remember),
      wake(std::move(wake_window)),
      services(std::move(services_to_use)) {}

LauncherApp make_launcher_app(const Settings& settings, std::vector<std::string> servers,
                              std::filesystem::path game_dir, std::function<void()> wake,
                              Services services) {
  return LauncherApp(settings, std::move(servers), std::move(game_dir), std::move(wake),
                     std::move(services));
}

void start_password_lookup(LauncherApp& app, const Settings& settings) {
  // An empty remembered_password service also means no lookup.
  if (!settings.remember || settings.username.empty() || !app.services.remembered_password) return;
  app.password_lookup.emplace(
      settings.username,
      [lookup = app.services.remembered_password, settings] { return lookup(settings); }, app.wake,
      app.threads);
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
  // Dropped once answered, even if the answer went unused, so later frames stop polling.
  app.password_lookup.reset();
}

}  // namespace ember
