#include "base/side_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_error.h"
#include "base/system_error_text.h"

namespace ember {
namespace {

// Every open here: a link is not followed, a terminal never becomes the controlling
// one, no child inherits the file, and a FIFO cannot hold the open until someone reads
// it (on a regular file O_NONBLOCK changes nothing until it is cleared).
constexpr int GUARDED = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Once the descriptor is known to be a regular file, it blocks like any file's: code
// that writes it later need not know how it was opened.
std::error_code blocking_again(int fd) {
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) return last_system_error();
  return {};
}

}  // namespace

SystemResult<OwnFile> open_own_file(const std::filesystem::path& path, int flags, mode_t mode) {
  UniqueFd fd(::open(path.c_str(), flags | GUARDED, mode));
  if (!fd.valid()) return last_system_error();
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return last_system_error();
  if (!S_ISREG(info.st_mode)) return make_error_code(FileError::NotRegularFile);
  // None is as foreign as two: a file whose name went between the open and this look
  // is nobody's to write into.
  if (info.st_nlink != 1) return make_error_code(FileError::OtherNames);
  if (const std::error_code error = blocking_again(fd.get())) return error;
  return OwnFile{std::move(fd), static_cast<std::uint64_t>(info.st_size)};
}

SystemResult<UniqueFd> create_own_file(const std::filesystem::path& path, int flags, mode_t mode) {
  // unlink removes the name, not what it points to: a hard link's other name keeps its
  // content, a link's target is not touched, and a FIFO is never opened.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    // Linux says EISDIR for a folder; only an empty one goes.
    if (errno != EISDIR || ::rmdir(path.c_str()) != 0) return last_system_error();
  }
  UniqueFd fd(::open(path.c_str(), flags | O_CREAT | O_EXCL | GUARDED, mode));
  if (!fd.valid()) return last_system_error();
  if (const std::error_code error = blocking_again(fd.get())) return error;
  return fd;
}

SystemResult<UniqueFd> open_emptied_file(const std::filesystem::path& path, int flags,
                                         mode_t mode) {
  auto own = open_own_file(path, flags | O_CREAT, mode);
  if (own) {
    if (::ftruncate(own->fd.get(), 0) != 0) return last_system_error();
    return std::move(own->fd);
  }
  if (own.error() == FileError::OtherNames) return create_own_file(path, flags, mode);
  return own.error();
}

}  // namespace ember
