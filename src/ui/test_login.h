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

// Splits at the first ':'; nothing for an unset value, text that is not UTF-8, or
// text without a ':'.
std::optional<TestLogin> parse_test_login(const char* value);

}  // namespace ember
