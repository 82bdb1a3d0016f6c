#pragma once
// A changed large file rebuilt from the copy the player already has: the new file's
// index says which of its blocks the old file holds; those are copied, the rest is
// fetched with Range requests, and the side file grows front to back, so it is always
// a prefix of the new file and a kill resumes from its length. The old file is only
// read; the caller proves the side file and renames it over the old one as after any
// download.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "files/list/manifest.h"
#include "net/api_client.h"
#include "progress/shared_state.h"

namespace ember {

struct PatchJob {
  const ApiClient& client;
  std::string_view files_prefix;
  const FileEntry& entry;
  std::filesystem::path old_file;
  std::filesystem::path part;
  std::uint64_t kept = 0;  // bytes of the side file from an earlier attempt
  // The new file's bytes at hand so far, and the bytes that came over the network
  // (the index included).
  std::function<void(std::uint64_t at_hand, std::uint64_t fetched)> progressed;
  // Only its checkpoint is asked, between transfers, pieces and planned stretches;
  // progress goes through `progressed`.
  Reporter reporter;
};

struct PatchOutcome {
  std::optional<std::string> digest;  // of the side file, when hashed while it grew
  std::uint64_t fetched = 0;
};

// True when the entry names an index this launcher can use.
bool patchable(const FileEntry& entry);

// Where a file's index is published: beside the files, named by the file's digest,
// so a cache or a static tree can keep it as long as that content is listed.
std::string patch_index_address(std::string_view files_prefix, const FileEntry& entry);

// Builds the side file to the listed size. Any failure (no usable index, a server
// that ignores Range, an old file that changed while it was read, a broken transfer)
// is a sentence, and the caller falls back to the whole file; the side file then is
// still a prefix of the new file, or gone.
Result<PatchOutcome> build_by_patch(const PatchJob& job);

}  // namespace ember
