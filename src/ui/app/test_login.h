#pragma once
// The automatic sign-in used by end-to-end runs: "user:password" in
// EMBERFALLOW_TEST_LOGIN signs in before the first frame.

#include <optional>
#include <string>

namespace ember {

struct TestLogin {
  std::string username;
  std::string password;
  bool operator==(const TestLogin&) const = default;
};

// Reads EMBERFALLOW_TEST_LOGIN and removes it from the process's environment, so no
// child started later (the keyring's helpers that GLib launches outlive the launcher)
// inherits the password. Call first thing in main, before any thread or child exists:
// changing the environment is not safe while another thread may read it.
std::optional<std::string> take_test_login_variable();

// Splits at the first ':'; nothing for an unset value, text that is not UTF-8, or
// text without a ':'.
std::optional<TestLogin> parse_test_login(const char* value);

}  // namespace ember
