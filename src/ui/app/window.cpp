#include "ui/app/window.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "store/settings_saver.h"
#include "ui/app/creation.h"
#include "ui/app/form_action.h"
#include "ui/app/frame_painter.h"
#include "ui/platform/window_events.h"
#include "ui/platform/window_shell.h"

namespace ember {
namespace {

// How long a closed window's process still waits for the keyring to take the password.
constexpr std::chrono::minutes KEYRING_EXIT_WAIT{2};

int fail(const std::string& what) {
  std::fprintf(stderr, "Error: %s\n", what.c_str());
  std::fflush(stderr);
  return 1;
}

// The window goes now, and with it every reason for Play to go on: it starts no new
// step (and never the game) while a password still on its way into the keyring (its
// prompt may be open) is given a while longer. True when the keyring took it in that
// time.
bool close_window(const WindowShell& shell, WindowEvents& events, const LauncherApp& app) {
  if (app.play_control) app.play_control->request_stop();
  events.close();
  if (app.logo) shell.gl().delete_textures(1, &app.logo->id);
  SDL_HideWindow(shell.window());
  return system_settings_saver().wait_until_idle(KEYRING_EXIT_WAIT);
}

// Background threads are never waited for. While one still holds the shared record or
// waits for the keyring, or once a game was started (a thread waits for its wrapper as
// long as the game runs, and may be ending just now), the process leaves at once, so
// no static destructor or exit-time check runs under a live thread.
bool threads_may_remain(const LauncherApp& app, bool password_stored) {
  const bool lookup_pending = app.password_lookup && !app.password_lookup->answer();
  return app.shared.use_count() > 1 || lookup_pending || !password_stored ||
         app.started_seen_at.has_value();
}

}  // namespace

int run_launcher(const std::optional<std::string>& test_login) {
  WindowShell shell;
  if (const Outcome opened = shell.open(); !opened) return fail(opened.error());
  FramePainter painter(shell);
  WindowEvents events(shell.window(), painter);
  LauncherWithFonts created =
      create_launcher(shell.gl(), shell.pixel_scale(), events.wake_function());
  LauncherApp& app = created.app;
  run_test_login(app, test_login ? test_login->c_str() : nullptr);

  while (events.next_frame()) {
    const auto started = WindowEvents::Clock::now();
    events.frame_painted(painter.paint(app, created.fonts), started);
  }

  const bool password_stored = close_window(shell, events, app);
  if (threads_may_remain(app, password_stored)) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}

}  // namespace ember
