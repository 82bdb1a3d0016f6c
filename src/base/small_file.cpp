#include "base/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "base/file_error.h"
#include "base/flush_to_disk.h"
#include "base/full_write.h"
#include "base/side_file.h"
#include "base/system_error_text.h"
#include "base/unique_fd.h"

namespace ember {

template <class Bytes>
SystemResult<Bytes> read_small_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused just below.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return last_system_error();
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return last_system_error();
  if (S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  if (!S_ISREG(info.st_mode)) return make_error_code(FileError::NotRegularFile);
  const auto too_large = std::make_error_code(std::errc::file_too_large);
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return too_large;
  // Read straight into a buffer sized from the file's length, so a file of several
  // megabytes is neither copied through a small buffer nor grown step by step; one
  // byte more than the length, so reaching the end needs no second resize.
  Bytes content;
  content.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t length = 0;
  for (;;) {
    if (length == content.size()) {
      if (content.size() > max_bytes) return too_large;  // the file grew meanwhile, too far
      content.resize(std::min(content.size() * 2, max_bytes + 1));
    }
    const ssize_t got = ::read(fd.get(), content.data() + length, content.size() - length);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return last_system_error();
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  if (length > max_bytes) return too_large;
  content.resize(length);
  return content;
}

template SystemResult<std::string> read_small_file(const std::filesystem::path&, std::size_t);
template SystemResult<std::vector<char>> read_small_file(const std::filesystem::path&, std::size_t);

UniqueFd create_side_file(const std::filesystem::path& side, mode_t mode, std::error_code& error) {
  error.clear();
  auto created = create_own_file(side, O_WRONLY, mode);
  if (!created) {
    error = created.error();
    return UniqueFd();
  }
  return std::move(*created);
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
