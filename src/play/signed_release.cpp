#include "play/signed_release.h"

#include "net/bounded_get.h"
#include "net/server_paths.h"
#include "store/launcher_log.h"
#include "trust/carried_root.h"

namespace ember {
namespace {

Result<std::unique_ptr<trust::Updater>> refreshed_updater(const ApiClient& client,
                                                          const std::filesystem::path& folder,
                                                          const Reporter& reporter) {
  auto stop_requested = [reporter] { return !reporter.checkpoint(); };
  trust::Fetch fetch = [client, stop_requested](const std::string& url, std::uint64_t max_bytes) {
    return get_at_most(client, url, max_bytes, stop_requested, stopped_failure());
  };
  auto updater = std::make_unique<trust::Updater>(
      folder, client.base_url + server_paths::METADATA_FOLDER + "/", std::move(fetch));
  updater->stop_requested = stop_requested;
  if (auto refreshed = updater->refresh(); !refreshed) return refreshed.failure();
  return updater;
}

// What a fresh start from the carried root cures: something of another kind where a
// metadata file goes. A folder that cannot be written at all (no access, read-only, a
// failing disk) is left as it is, with the rollback protection it holds.
bool cured_by_starting_again(const Failure& failure) {
  if (failure.code != ErrorCode::FileSystem) return false;
  const std::error_code error = failure.system;
  return error == std::errc::is_a_directory || error == std::errc::not_a_directory ||
         error == std::errc::directory_not_empty;
}

}  // namespace

Result<std::filesystem::path> trust_folder(const std::filesystem::path& data_dir,
                                           std::string_view root_text) {
  auto identity = trust::release_identity(root_text);
  if (!identity) return identity.failure();
  return data_dir / "trust" / *identity;
}

SignedRelease::SignedRelease(std::unique_ptr<trust::Updater> updater)
    : updater_(std::move(updater)) {}

Result<std::unique_ptr<SignedRelease>> SignedRelease::refresh(const ApiClient& client,
                                                              const std::filesystem::path& folder,
                                                              std::string_view root_text,
                                                              const Reporter& reporter) {
  auto installed = trust::install_carried_root(folder, root_text);
  if (!installed) return installed.failure();
  if (*installed == trust::RootInstall::Mended)
    log_line("signed release: the local copy of the trusted metadata in " + folder.string() +
             " was damaged; it starts again from the carried root");
  auto updater = refreshed_updater(client, folder, reporter);
  // Metadata that cannot be written here for something in its place is this machine's
  // fault, not the server's: the state starts again from the carried root, once.
  if (!updater && cured_by_starting_again(updater.failure()) && reporter.checkpoint()) {
    log_line("signed release: the local copy of the trusted metadata in " + folder.string() +
             " cannot be used (" + updater.error() + "); it starts again from the carried root");
    if (auto reinstalled = trust::reinstall_carried_root(folder, root_text); !reinstalled)
      return reinstalled.failure();
    updater = refreshed_updater(client, folder, reporter);
  }
  if (!updater) {
    // The trust module's own stop sentence is never shown; the Play's is the one.
    if (updater.failure().code == ErrorCode::Stopped) return stopped_failure();
    return updater.failure();
  }
  return std::unique_ptr<SignedRelease>(new SignedRelease(std::move(*updater)));
}

Outcome SignedRelease::check(std::string_view path, std::string_view bytes) {
  // Targets are named by their server path without the leading "/".
  if (path.starts_with('/')) path.remove_prefix(1);
  auto target = updater_->find_target(path);
  if (!target) return target.failure();
  return updater_->check_target(*target, bytes);
}

}  // namespace ember
