#include "wine/remove_tree.h"

#include <sys/stat.h>

namespace ember {
namespace {

namespace fs = std::filesystem;

// Gives the owner full access to `folder` and every folder below it, so that their
// entries can be listed and removed. Only real folders are changed, never what a
// link points to.
void open_up(const fs::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  if ((info.st_mode & S_IRWXU) != S_IRWXU) {
    ::chmod(folder.c_str(), (info.st_mode & 07777) | S_IRWXU);
  }
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->is_directory(error) && !it->is_symlink(error)) open_up(it->path());
  }
}

}  // namespace

std::error_code remove_tree(const fs::path& path) {
  std::error_code error;
  fs::remove_all(path, error);
  if (!error) return {};
  open_up(path);
  error.clear();
  fs::remove_all(path, error);
  return error;
}

}  // namespace ember
