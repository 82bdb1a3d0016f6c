#pragma once
// The one file failure the system has no errno for: a name that holds something other
// than a regular file (a FIFO, a device, a socket) where only a file's bytes will do.
// As an error code it travels like any system error and reads "not a regular file".

#include <system_error>

namespace ember {

enum class FileError { NotRegularFile = 1 };

const std::error_category& file_error_category();

inline std::error_code make_error_code(FileError error) {
  return {static_cast<int>(error), file_error_category()};
}

}  // namespace ember

template <>
struct std::is_error_code_enum<ember::FileError> : std::true_type {};
