/*
 * Copies the environ block into a sorted name-to-value map to hand to a child process, and reads
 * one variable at a time through getenv for lookups.
 */
#include "base/environment.h"

#include <cstdlib>
#include <string_view>

extern char** environ;

namespace ember {

Environment environment_of_this_process() {
  Environment environment;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    auto equals = text.find('=');
    // Entries with no '=' or an empty name are skipped; "A=b=c" splits at the first '=' into name
    // A and value "b=c".
    if (equals == std::string_view::npos || equals == 0) continue;
    // The first definition wins, as getenv would see it.
    environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return environment;
}

std::optional<std::string> process_environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace ember
