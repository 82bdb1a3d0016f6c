#include "base/system_error_text.h"

#include <cerrno>
#include <utility>

namespace ember {

// One category for every errno the launcher reports: on Linux the system and the
// generic categories word errno values alike, but comparing codes needs them equal.
std::string system_error_text(int error_number) {
  return std::error_code(error_number, std::system_category()).message();
}

std::string system_error_text(std::error_code error) { return error.message(); }

std::error_code last_system_error() { return {errno, std::system_category()}; }

Failure system_failure(std::string doing, std::error_code error) {
  return Failure::of_system(error, std::move(doing) + ": " + system_error_text(error));
}

Failure system_failure(std::string doing, int error_number) {
  return system_failure(std::move(doing), std::error_code(error_number, std::system_category()));
}

}  // namespace ember
