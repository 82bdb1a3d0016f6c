#include "published_folder.h"

namespace ember::devserver {

PublishedFolder::PublishedFolder(std::filesystem::path root,
                                 std::filesystem::path digest_cache_file, ListSettings settings,
                                 Warn warn)
    : root_(std::move(root)),
      settings_(std::move(settings)),
      warn_(std::move(warn)),
      cache_(digest_cache_file),
      indexes_(digest_cache_file.replace_extension(".patch-indexes")) {}

Result<nlohmann::json> PublishedFolder::list() {
  std::lock_guard lock(mutex_);
  auto files = scan_folder(root_, cache_, warn_);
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

}  // namespace ember::devserver
