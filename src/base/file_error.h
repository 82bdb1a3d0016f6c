#pragma once
// The file failures the system has no errno for: a name that holds something other
// than a regular file (a FIFO, a device, a socket) where only a file's bytes will do,
// and a regular file that has other names too (a hard link), whose bytes are not only
// the launcher's to change. As error codes they travel like any system error and read
// "not a regular file" and "the file has other names (a hard link)".

#include <system_error>

namespace ember {

enum class FileError { NotRegularFile = 1, OtherNames };

const std::error_category& file_error_category();

inline std::error_code make_error_code(FileError error) {
  return {static_cast<int>(error), file_error_category()};
}

}  // namespace ember

template <>
struct std::is_error_code_enum<ember::FileError> : std::true_type {};
