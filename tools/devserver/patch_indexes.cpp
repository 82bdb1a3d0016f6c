/*
 * Makes one patch index per file content, stored as folder_/<sha256> and remembered in known_
 * under the mutex. for_file reuses a stored index only if it still reads as an index of a file of
 * the given size; otherwise it builds the index again, checks it and writes it atomically. stored
 * only looks up a path and never builds anything.
 */
#include "patch_indexes.h"

#include <algorithm>

#include "atomic_file.h"
#include "file_digests.h"
#include "files/patch/patch_index.h"

namespace ember::devserver {
namespace {

bool lower_hex_digest(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

PatchIndexes::PatchIndexes(std::filesystem::path folder) : folder_(std::move(folder)) {}

Result<std::optional<IndexRef>> PatchIndexes::for_file(const std::filesystem::path& file,
                                                       std::uint64_t size,
                                                       const std::string& sha256) {
  // Files under PATCH_INDEX_FROM bytes, and digests that are not 64 lower-case hex characters, get
  // no index; that is an answer, not a failure.
  if (size < PATCH_INDEX_FROM || !lower_hex_digest(sha256)) return std::optional<IndexRef>{};
  std::lock_guard lock(mutex_);
  if (const auto found = known_.find(sha256); found != known_.end())
    return std::optional<IndexRef>(found->second);

  const std::filesystem::path stored_at = folder_ / sha256;
  // One kept from an earlier run is used only if it still reads as an index of a
  // file of this size; anything else is made again.
  auto bytes = read_whole_file(stored_at);
  if (!bytes || !read_patch_index(*bytes, size)) {
    bytes = build_patch_index(file);
    if (!bytes) return bytes.failure();
    // A freshly built index that does not read back for `size` means the file on disk no longer
    // has the size it was listed with.
    if (!read_patch_index(*bytes, size))
      return Failure{ErrorCode::FileSystem, file.string() + " changed while indexed"};
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (ec)
      return Failure::of_system(ec, "cannot create " + folder_.string() + ": " + ec.message());
    if (auto written = write_file_atomically(stored_at, *bytes); !written) return written.failure();
  }
  // The reference describes the index itself, with its own length and digest, not the file's.
  IndexRef ref{bytes->size(), sha256_text(*bytes)};
  // emplace keeps the first entry for a digest; later calls return it at the memo check above.
  known_.emplace(sha256, ref);
  return std::optional<IndexRef>(std::move(ref));
}

std::optional<std::filesystem::path> PatchIndexes::stored(std::string_view sha256) const {
  // The check limits the name to 64 hex characters, so the path always stays directly inside
  // folder_.
  if (!lower_hex_digest(sha256)) return std::nullopt;
  std::filesystem::path path = folder_ / std::string(sha256);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

}  // namespace ember::devserver
