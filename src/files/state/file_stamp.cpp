#include "files/state/file_stamp.h"

#include <sys/stat.h>

namespace ember {

std::optional<FileStamp> file_stamp(const char* path) {
  struct stat info {};
  // A FIFO, folder or device under a listed name is no game file: taken as missing, it
  // is replaced by the download instead of being read (a FIFO would hang the reader).
  if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  FileStamp stamp;
  stamp.size = static_cast<std::uint64_t>(info.st_size);
  stamp.modified = info.st_mtim.tv_sec > 0 ? static_cast<std::uint64_t>(info.st_mtim.tv_sec) : 0;
  return stamp;
}

}  // namespace ember
