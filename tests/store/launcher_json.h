#pragma once
// launcher.json as the launcher must write it, put together by hand so the tests do
// not lean on the JSON writer they check: the four keys in record order, two-space
// indent, ": " between key and value, no final newline. `username`, `secret` and
// `language` are given as they stand in the file (already escaped).

#include <string>
#include <string_view>

namespace ember::test {

inline std::string launcher_json(std::string_view username, std::string_view secret, bool remember,
                                 std::string_view language) {
  return "{\n  \"username\": \"" + std::string(username) + "\",\n  \"secret\": \"" +
         std::string(secret) + "\",\n  \"remember\": " + (remember ? "true" : "false") +
         ",\n  \"language\": \"" + std::string(language) + "\"\n}";
}

}  // namespace ember::test
