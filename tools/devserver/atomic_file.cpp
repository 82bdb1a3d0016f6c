#include "atomic_file.h"

#include <unistd.h>

#include <utility>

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

}  // namespace

Outcome write_file_atomically(const std::filesystem::path& path, std::string_view content) {
  // The accounts file is the only copy of every password hash: its content is on disk
  // before it replaces the old one. The folder is not flushed: losing the last rename
  // to a power cut only brings back the previous accounts of a test server.
  const ReplaceError failed =
      replace_small_file(path, content, FileAccess::OwnerOnly, Durability::ContentFlushed);
  if (!failed) return {};
  std::filesystem::path side = path;
  side += ".tmp";
  // A side file this call created does not stay behind; one it could not open is not
  // its own to remove.
  if (failed.step != ReplaceError::Step::OpenSideFile) ::unlink(side.c_str());
  if (failed.step == ReplaceError::Step::Rename) {
    return Failure::of_system(failed.error, failed_text("cannot replace", path, failed.error));
  }
  return Failure::of_system(failed.error, failed_text("cannot write", side, failed.error));
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  auto content = read_small_file(path, MAX_SERVER_FILE_BYTES);
  if (!content)
    return Failure::of_system(content.error(), failed_text("cannot read", path, content.error()));
  return std::move(*content);
}

}  // namespace ember::devserver
