#include "base/system_error_text.h"

#include <cerrno>

namespace ember {

// One category for every errno the launcher reports: on Linux the system and the
// generic categories word errno values alike, but comparing codes needs them equal.
std::string system_error_text(int error_number) {
  return std::error_code(error_number, std::system_category()).message();
}

std::string system_error_text(std::error_code error) { return error.message(); }

std::error_code last_system_error() { return {errno, std::system_category()}; }

}  // namespace ember
