#include "ui/app/window.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/app/close_threads.h"
#include "ui/app/creation.h"
#include "ui/app/frame_painter.h"
#include "ui/platform/window_events.h"
#include "ui/platform/window_shell.h"

namespace ember {
namespace {

int fail(const std::string& what) {
  std::fprintf(stderr, "Error: %s\n", what.c_str());
  std::fflush(stderr);
  return 1;
}

// The window goes now, and with it every reason for Play to go on: it starts no new
// step (and never the game), and every thread of the window is asked to stop, while a
// password still on its way into the keyring (its prompt may be open) is given a while
// longer. True when every thread has ended and been joined within its bound.
bool close_window(const WindowShell& shell, WindowEvents& events, LauncherApp& app) {
  if (app.play_control) app.play_control->request_stop();
  events.close();
  if (app.logo) shell.gl().delete_textures(1, &app.logo->id);
  SDL_HideWindow(shell.window());
  return join_threads_at_close(app.threads, app.services.settings_saver.get(), CLOSE_BOUNDS);
}

}  // namespace

int run_launcher(const std::optional<std::string>& test_login) {
  WindowShell shell;
  if (const Outcome opened = shell.open(); !opened) return fail(opened.error());
  FramePainter painter(shell);
  WindowEvents events(shell.window(), painter);
  const std::unique_ptr<LauncherWithFonts> created =
      create_launcher(shell.gl(), shell.pixel_scale(), events.wake_function(), test_login);
  LauncherApp& app = created->app;

  while (events.next_frame()) {
    const auto started = WindowEvents::Clock::now();
    events.frame_painted(painter.paint(app, created->fonts), started);
  }

  if (!close_window(shell, events, app)) {
    // A thread is still running past its bound, blocked where no stop reaches; no
    // destructor, static or of the window, may run under it.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}

}  // namespace ember
