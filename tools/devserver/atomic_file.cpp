#include "atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "base/full_write.h"
#include "base/small_file.h"
#include "base/system_error_text.h"

namespace ember::devserver {
namespace {

// Far above any file the server writes (accounts, digest caches, patch indexes); one
// beyond it was not written by the server and would only fill memory.
constexpr std::size_t MAX_SERVER_FILE_BYTES = std::size_t{256} << 20;

std::string failed_text(const char* what, const std::filesystem::path& path,
                        std::error_code error) {
  return std::string(what) + " " + path.string() + ": " + system_error_text(error);
}

Outcome replaced(const std::filesystem::path& path, const ReplaceError& failed) {
  if (!failed) return {};
  std::filesystem::path side = path;
  side += ".tmp";
  // A side file this call created does not stay behind; one it could not open is not
  // its own to remove.
  if (failed.step != ReplaceError::Step::OpenSideFile &&
      failed.step != ReplaceError::Step::FlushFolder)
    ::unlink(side.c_str());
  if (failed.step == ReplaceError::Step::Rename || failed.step == ReplaceError::Step::FlushFolder) {
    return Failure::of_system(failed.error, failed_text("cannot replace", path, failed.error));
  }
  return Failure::of_system(failed.error, failed_text("cannot write", side, failed.error));
}

}  // namespace

Outcome write_file_atomically(const std::filesystem::path& path, std::string_view content) {
  // The accounts file is the only copy of every password hash: its content is on disk
  // before it replaces the old one. The folder is not flushed: losing the last rename
  // to a power cut only brings back the previous accounts of a test server.
  return replaced(
      path, replace_small_file(path, content, FileAccess::OwnerOnly, Durability::ContentFlushed));
}

Outcome write_file_durably(const std::filesystem::path& path, std::string_view content) {
  return replaced(path,
                  replace_small_file(path, content, FileAccess::OwnerOnly, Durability::Flushed));
}

Outcome write_public_file(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::path side = path;
  side += ".tmp";
  std::error_code error;
  UniqueFd out = create_side_file(side, 0644, error);
  if (!out.valid()) return Failure::of_system(error, failed_text("cannot write", side, error));
  // The umask of whoever runs the export does not decide who may read a static site.
  if (::fchmod(out.get(), 0644) != 0 || (error = write_all(out.get(), content)) ||
      ::fsync(out.get()) != 0 || !out.close()) {
    if (!error) error = last_system_error();
    ::unlink(side.c_str());
    return Failure::of_system(error, failed_text("cannot write", side, error));
  }
  if (::rename(side.c_str(), path.c_str()) != 0) {
    error = last_system_error();
    ::unlink(side.c_str());
    return Failure::of_system(error, failed_text("cannot replace", path, error));
  }
  return {};
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  auto content = read_small_file(path, MAX_SERVER_FILE_BYTES);
  if (!content)
    return Failure::of_system(content.error(), failed_text("cannot read", path, content.error()));
  return std::move(*content);
}

}  // namespace ember::devserver
