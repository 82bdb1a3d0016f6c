/*
 * Builds a folder's list by scanning it under the mutex with the digest cache. Each listed file
 * that has a patch index gets that index's size and digest, and list_document then turns the files
 * and settings into the document.
 */
#include "published_folder.h"

namespace ember::devserver {

PublishedFolder::PublishedFolder(std::filesystem::path root,
                                 std::filesystem::path digest_cache_file, ListSettings settings,
                                 Warn warn, std::optional<std::filesystem::path> private_folder)
    : root_(std::move(root)),
      settings_(std::move(settings)),
      warn_(std::move(warn)),
      private_folder_(std::move(private_folder)),
      cache_(digest_cache_file),
      indexes_(digest_cache_file.replace_extension(".patch-indexes")) {}

Result<nlohmann::json> PublishedFolder::list() {
  std::lock_guard lock(mutex_);
  auto files = scan_folder(root_, cache_, warn_, private_folder_);
  if (!files) return files.failure();
  for (ListedFile& file : *files) {
    auto index = indexes_.for_file(root_ / file.path, file.size, file.sha256);
    if (!index) return index.failure();
    if (*index) {
      file.index_size = (*index)->size;
      file.index_sha256 = (*index)->sha256;
    }
  }
  return list_document(*files, settings_);
}

std::unique_ptr<PublishedFolder> published_game(const ServerOptions& options, const Warn& warn) {
  if (!options.game_dir) return nullptr;
  return std::make_unique<PublishedFolder>(
      *options.game_dir, options.data_dir / "game-digests.json",
      ListSettings{options.game_version, options.launcher_min, options.launcher_url}, warn,
      options.signing_keys);
}

std::unique_ptr<PublishedFolder> published_runtime(const ServerOptions& options, const Warn& warn) {
  if (!options.runtime_dir) return nullptr;
  // The runtime's settings carry only its version; the other two fields are empty strings.
  return std::make_unique<PublishedFolder>(
      *options.runtime_dir, options.data_dir / "runtime-digests.json",
      ListSettings{options.runtime_version, "", ""}, warn, options.signing_keys);
}

}  // namespace ember::devserver
