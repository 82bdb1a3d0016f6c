#pragma once
// Creation: everything between the window's appearance and the first frame.

#include <functional>
#include <optional>
#include <string>

#include "ui/app/launcher_app.h"
#include "ui/platform/gl_functions.h"
#include "ui/screen/fonts.h"

namespace ember {

// The application state and the fonts its frames are drawn with.
struct LauncherWithFonts {
  LauncherApp app;
  Fonts fonts;
};

// Loads the settings and the servers, uploads the logo, installs fonts and theme,
// builds the application state and starts the status probe. Needs the toolkit's context
// and a current OpenGL context. The test sign-in is the caller's, once the state is in
// its place: a Play keeps the address of the state's owner of threads.
LauncherWithFonts create_launcher(const GlFunctions& gl, float pixel_scale,
                                  std::function<void()> wake);

}  // namespace ember
