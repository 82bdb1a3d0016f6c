#include "play/play_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "base/system_error_text.h"

namespace ember {

Result<UniqueFd> take_play_lock(const std::filesystem::path& data_dir) {
  const std::filesystem::path file = data_dir / "play.lock";
  const auto failed = [&file](int error) {
    return system_failure("cannot lock " + file.string(), error);
  };
  std::error_code error;
  std::filesystem::create_directories(data_dir, error);
  if (error) return system_failure("cannot create " + data_dir.string(), error);

  // Never written: a link planted under the name is not followed, and a FIFO there
  // neither blocks the open nor passes for the lock.
  UniqueFd fd(::open(file.c_str(),
                     O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644));
  if (!fd.valid()) return failed(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return failed(errno);
  if (!S_ISREG(info.st_mode)) return failed(EINVAL);
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return Failure{ErrorCode::Busy, PLAY_LOCK_HELD};
    return failed(errno);
  }
  return fd;
}

}  // namespace ember
