/*
 * Reads the end-to-end login from the environment once, removing it, and splits it into user and
 * password.
 */
#include "ui/app/test_login.h"

#include <cstdlib>
#include <string_view>

#include "base/text.h"

namespace ember {

std::optional<std::string> take_test_login_variable() {
  constexpr const char* NAME = "EMBERFALLOW_TEST_LOGIN";
  const char* value = std::getenv(NAME);
  if (value == nullptr) return std::nullopt;
  std::string copy(value);
  ::unsetenv(NAME);
  return copy;
}

std::optional<TestLogin> parse_test_login(const char* value) {
  if (value == nullptr) return std::nullopt;
  const std::string_view raw(value);
  if (!text::is_valid_utf8(raw)) return std::nullopt;
  const auto colon = raw.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  // Only the first ':' splits, so "ann:a:b" gives password "a:b"; an empty user or password is
  // kept.
  return TestLogin{std::string(raw.substr(0, colon)), std::string(raw.substr(colon + 1))};
}

}  // namespace ember
