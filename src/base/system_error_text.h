#pragma once
// The system's own wording of an errno value ("No space left on device"), the text
// every message about a failed system call ends with.

#include <string>
#include <system_error>
#include <utility>

#include "base/result.h"

namespace ember {

std::string system_error_text(int error_number);
std::string system_error_text(std::error_code error);

// The errno left by the call that just failed, as an error value.
std::error_code last_system_error();

// The failure of a call: "{doing}: {the system's wording}" ("cannot write x: No space
// left on device"), the error kept with it (base/error.h, Failure::of_system).
Failure system_failure(std::string doing, std::error_code error);
Failure system_failure(std::string doing, int error_number);

// The value, or the error's wording alone as the failure (the caller's sentence wraps it).
template <class T>
Result<T> with_error_text(SystemResult<T> result) {
  if (!result) return Failure::of_system(result.error(), system_error_text(result.error()));
  return std::move(*result);
}

}  // namespace ember
