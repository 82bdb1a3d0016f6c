/*
 * Writes a whole buffer, looping over short writes and retrying interrupted ones.
 */
#include "base/full_write.h"

#include <unistd.h>

#include <cerrno>

#include "base/system_error_text.h"

namespace ember {

std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_system_error();
    }
    // Drops the bytes taken; a short write loops for the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace ember
