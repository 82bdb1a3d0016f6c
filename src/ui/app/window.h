#pragma once
// The process's window: SDL2 with an OpenGL 3 context and the immediate-mode toolkit.

#include <optional>
#include <string>

namespace ember {

// Opens the window, runs creation and the frame loop until the window closes.
// `test_login` is the text of EMBERFALLOW_TEST_LOGIN, taken out of the environment.
// Returns the process's exit status: 0 after the window closed, 1 (with "Error: "
// and SDL's description on standard error) when no window could be made.
int run_launcher(const std::optional<std::string>& test_login);

}  // namespace ember
