/*
 * Reads "user:password" into a TestLogin, splitting at the first colon, so a password may contain
 * colons and the username may be empty.
 */
#include "ui/test_login.h"

#include <string_view>

#include "store/text.h"

namespace ember {

std::optional<TestLogin> parse_test_login(const char* value) {
  if (value == nullptr) return std::nullopt;
  const std::string_view raw(value);
  if (!text::is_valid_utf8(raw)) return std::nullopt;
  const auto colon = raw.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return TestLogin{std::string(raw.substr(0, colon)), std::string(raw.substr(colon + 1))};
}

}  // namespace ember
