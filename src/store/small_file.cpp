#include "store/small_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/flush_to_disk.h"
#include "store/full_write.h"
#include "store/system_error_text.h"
#include "store/unique_fd.h"

namespace ember {

std::optional<std::string> read_small_file(const std::filesystem::path& path,
                                           std::size_t max_bytes) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused just below.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;

  std::string content;
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    if (content.size() + static_cast<std::size_t>(n) > max_bytes) return std::nullopt;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

UniqueFd create_side_file(const std::filesystem::path& side, mode_t mode, std::error_code& error) {
  error.clear();
  // unlink removes the name, not what it points to: a hard link's other name keeps its
  // content, a link's target is not touched, and a FIFO is never opened.
  if (::unlink(side.c_str()) != 0 && errno != ENOENT) {
    // Linux says EISDIR for a folder; only an empty one goes.
    if (errno != EISDIR || ::rmdir(side.c_str()) != 0) {
      error = last_system_error();
      return UniqueFd();
    }
  }
  UniqueFd fd(::open(side.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                     mode));
  if (!fd.valid()) error = last_system_error();
  return fd;
}

ReplaceError replace_small_file(const std::filesystem::path& path, std::string_view content,
                                FileAccess access, Durability durability) {
  using Step = ReplaceError::Step;
  auto failed = [](Step step) { return ReplaceError{last_system_error(), step}; };
  const std::filesystem::path side = path.string() + ".tmp";
  const mode_t mode = access == FileAccess::OwnerOnly ? (S_IRUSR | S_IWUSR) : 0666;
  std::error_code opened;
  UniqueFd fd = create_side_file(side, mode, opened);
  if (!fd.valid()) return {opened, Step::OpenSideFile};
  // Narrowed before any byte is written: the file is new, but the umask may have left
  // it with fewer bits than the owner's read and write.
  if (access == FileAccess::OwnerOnly && ::fchmod(fd.get(), mode) != 0) {
    return failed(Step::WriteSideFile);
  }
  if (const std::error_code error = write_all(fd.get(), content)) {
    return {error, Step::WriteSideFile};
  }
  // On disk before the rename, so a crash cannot leave an empty file under the name.
  if (::fsync(fd.get()) != 0) return failed(Step::WriteSideFile);
  if (!fd.close()) return failed(Step::WriteSideFile);
  if (::rename(side.c_str(), path.c_str()) != 0) return failed(Step::Rename);
  if (durability == Durability::ContentFlushed) return {};
  // The new name lives in the folder: until that is on disk too, a crash can bring
  // back the old file after the caller went on as if the new one were there.
  return {flush_folder(path.parent_path()), Step::FlushFolder};
}

}  // namespace ember
