#include "play/signed_release.h"

#include <nlohmann/json.hpp>

#include "files/verify/sha256.h"
#include "net/bounded_get.h"
#include "net/server_paths.h"
#include "trust/trusted_files.h"

namespace ember {
namespace {

// The version a root document gives, or 0 when it cannot be read.
std::uint64_t root_version(std::string_view text) {
  const auto document = nlohmann::json::parse(text, nullptr, false);
  if (!document.is_object()) return 0;
  const auto version = document.value("/signed/version"_json_pointer, nlohmann::json());
  return version.is_number_unsigned() ? version.get<std::uint64_t>() : 0;
}

Outcome install_carried_root(const std::filesystem::path& folder, std::string_view root_text) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error)
    return Failure::of_system(error, "cannot create " + folder.string() + ": " + error.message());
  const auto trusted = trust::read_trusted(folder, "root", trust::MAX_ROOT_BYTES);
  // The chain walked since stays: only a carried root newer than all of it replaces it.
  if (trusted && root_version(*trusted) >= root_version(root_text)) return {};
  return trust::install_root(folder, root_text);
}

}  // namespace

std::filesystem::path trust_folder(const std::filesystem::path& data_dir,
                                   std::string_view server_url) {
  Sha256 digest;
  digest.update(server_url.data(), server_url.size());
  return data_dir / "trust" / digest.finish_hex().substr(0, 16);
}

SignedRelease::SignedRelease(std::unique_ptr<trust::Updater> updater)
    : updater_(std::move(updater)) {}

Result<std::unique_ptr<SignedRelease>> SignedRelease::refresh(const ApiClient& client,
                                                              const std::filesystem::path& folder,
                                                              std::string_view root_text,
                                                              const Reporter& reporter) {
  if (auto installed = install_carried_root(folder, root_text); !installed)
    return installed.failure();
  auto stop_requested = [reporter] { return !reporter.checkpoint(); };
  trust::Fetch fetch = [client, stop_requested](const std::string& url, std::uint64_t max_bytes) {
    return get_at_most(client, url, max_bytes, stop_requested, stopped_failure());
  };
  auto updater = std::make_unique<trust::Updater>(
      folder, client.base_url + server_paths::METADATA_FOLDER + "/", std::move(fetch));
  updater->stop_requested = stop_requested;
  if (auto refreshed = updater->refresh(); !refreshed) {
    // The trust module's own stop sentence is never shown; the Play's is the one.
    if (refreshed.failure().code == ErrorCode::Stopped) return stopped_failure();
    return refreshed.failure();
  }
  return std::unique_ptr<SignedRelease>(new SignedRelease(std::move(updater)));
}

Outcome SignedRelease::check(std::string_view path, std::string_view bytes) {
  // Targets are named by their server path without the leading "/".
  if (path.starts_with('/')) path.remove_prefix(1);
  auto target = updater_->find_target(path);
  if (!target) return target.failure();
  return updater_->check_target(*target, bytes);
}

}  // namespace ember
