#pragma once
// Creation: everything between the window's appearance and the first frame.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/app/launcher_app.h"
#include "ui/platform/gl_functions.h"
#include "ui/screen/fonts.h"

namespace ember {

// The application state and the fonts its frames are drawn with. Built in place and
// kept where it was built: the app owns its threads.
struct LauncherWithFonts {
  LauncherApp app;
  Fonts fonts;
};

// Loads the settings and the servers, uploads the logo, installs fonts and theme,
// builds the application state with the production services, starts the password
// lookup and the status probe on the app's threads and, when asked for, the test
// sign-in (`test_login`: the text of EMBERFALLOW_TEST_LOGIN). Needs the toolkit's
// context and a current OpenGL context.
std::unique_ptr<LauncherWithFonts> create_launcher(const GlFunctions& gl, float pixel_scale,
                                                   std::function<void()> wake,
                                                   const std::optional<std::string>& test_login);

}  // namespace ember
