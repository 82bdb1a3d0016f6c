#pragma once
// One folder the server publishes (the game or the Wine runtime): its file list,
// rebuilt on every request so that files dropped into the folder are served without
// a restart; the digest cache keeps that cheap.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "file_digests.h"
#include "file_list.h"
#include "patch_indexes.h"
#include "server_options.h"

namespace ember::devserver {

class PublishedFolder {
 public:
  // `private_folder` (the signing keys) is never listed, wherever it lies.
  PublishedFolder(std::filesystem::path root, std::filesystem::path digest_cache_file,
                  ListSettings settings, Warn warn,
                  std::optional<std::filesystem::path> private_folder = std::nullopt);

  // The list document for the folder as it is now.
  Result<nlohmann::json> list();

  const std::filesystem::path& root() const { return root_; }
  // The indexes of its large files, kept beside the digest cache.
  PatchIndexes& indexes() { return indexes_; }

 private:
  std::filesystem::path root_;
  ListSettings settings_;
  Warn warn_;
  std::optional<std::filesystem::path> private_folder_;
  std::mutex mutex_;  // one scan at a time; the cache is not shared otherwise
  DigestCache cache_;
  PatchIndexes indexes_;
};

// The game folder and the Wine runtime folder as the options publish them, their
// digests cached in the data folder; null for a folder the options do not name.
std::unique_ptr<PublishedFolder> published_game(const ServerOptions& options, const Warn& warn);
std::unique_ptr<PublishedFolder> published_runtime(const ServerOptions& options, const Warn& warn);

}  // namespace ember::devserver
