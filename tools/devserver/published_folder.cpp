#include "published_folder.h"

namespace ember::devserver {

PublishedFolder::PublishedFolder(std::filesystem::path root,
                                 std::filesystem::path digest_cache_file, ListSettings settings,
                                 Warn warn)
    : root_(std::move(root)),
      settings_(std::move(settings)),
      warn_(std::move(warn)),
      cache_(std::move(digest_cache_file)) {}

Result<nlohmann::json> PublishedFolder::list() {
  std::lock_guard lock(mutex_);
  auto files = scan_folder(root_, cache_, warn_);
  if (!files) return Failure{files.error()};
  return list_document(*files, settings_);
}

}  // namespace ember::devserver
