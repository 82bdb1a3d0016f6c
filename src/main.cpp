// The launcher takes no arguments: everything it needs comes from the environment,
// its settings file and the server.
#include "ui/app/test_login.h"
#include "ui/app/window.h"

int main() {
  // Out of the environment before any thread or child exists.
  const auto test_login = ember::take_test_login_variable();
  return ember::run_launcher(test_login);
}
