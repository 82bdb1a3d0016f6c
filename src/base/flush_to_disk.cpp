#include "base/flush_to_disk.h"

#include <fcntl.h>
#include <unistd.h>

#include "base/system_error_text.h"
#include "base/unique_fd.h"

namespace ember {

namespace {

// O_NONBLOCK: a FIFO planted under the name must not hold the caller until a writer
// comes along; a folder ignores the flag.
UniqueFd open_for_flush(const std::filesystem::path& path, int flags) {
  return UniqueFd(::open(path.empty() ? "." : path.c_str(),
                         O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | flags));
}

}  // namespace

std::error_code flush_folder(const std::filesystem::path& folder) {
  UniqueFd fd = open_for_flush(folder, O_DIRECTORY);
  if (!fd.valid()) return last_system_error();
  if (::fsync(fd.get()) != 0) return last_system_error();
  return {};
}

std::error_code flush_file_system(const std::filesystem::path& path) {
  UniqueFd fd = open_for_flush(path, 0);
  if (!fd.valid()) return last_system_error();
  if (::syncfs(fd.get()) != 0) return last_system_error();
  return {};
}

}  // namespace ember
