#pragma once
// The system's own wording of an errno value ("No space left on device"), the text
// every message about a failed system call ends with.

#include <string>
#include <system_error>

namespace ember {

std::string system_error_text(int error_number);
std::string system_error_text(std::error_code error);

// The errno left by the call that just failed, as an error value.
std::error_code last_system_error();

}  // namespace ember
