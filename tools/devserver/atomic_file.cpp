#include "atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ember::devserver {
namespace {

std::string failed(const char* what, const std::filesystem::path& path, int error) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

}  // namespace

Outcome write_file_atomically(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::path side = path;
  side += ".tmp";
  int fd = ::open(side.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Failure{failed("cannot write", side, errno)};
  std::size_t written = 0;
  while (written < content.size()) {
    ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      ::unlink(side.c_str());
      return Failure{failed("cannot write", side, error)};
    }
    written += static_cast<std::size_t>(n);
  }
  // The accounts file is the only copy of every password hash: make sure the new
  // content is on disk before it replaces the old one.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int error = errno;
    ::unlink(side.c_str());
    return Failure{failed("cannot write", side, error)};
  }
  if (::rename(side.c_str(), path.c_str()) != 0) {
    int error = errno;
    ::unlink(side.c_str());
    return Failure{failed("cannot replace", path, error)};
  }
  return {};
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Failure{failed("cannot read", path, errno)};
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return Failure{failed("cannot read", path, errno)};
  return text.str();
}

}  // namespace ember::devserver
