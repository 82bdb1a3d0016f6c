#include "trust/carried_root.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <system_error>
#include <vector>

#include "base/flush_to_disk.h"
#include "trust/file_check.h"
#include "trust/root_checks.h"
#include "trust/trust_failure.h"
#include "trust/trusted_files.h"

namespace ember::trust {
namespace {

// Enough of the digest to tell releases apart in a folder name.
constexpr std::size_t IDENTITY_HEX_DIGITS = 16;

// Every metadata file of the folder goes; the folder itself stays.
void forget_all(const std::filesystem::path& dir) {
  std::error_code error;
  std::vector<std::filesystem::path> files;
  for (std::filesystem::directory_iterator entry(dir, error);
       !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    if (entry->path().extension() == ".json") files.push_back(entry->path());
  }
  for (const auto& file : files) std::filesystem::remove_all(file, error);
  (void)flush_folder(dir);
}

Outcome create_folder(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error)
    return Failure::of_system(error, "cannot create " + dir.string() + ": " + error.message());
  return {};
}

std::string identity_of(const Metadata& root) {
  const RoleKeys& signers = root.roles.at("root");
  std::vector<std::string> keyids = signers.keyids;
  std::sort(keyids.begin(), keyids.end());
  // Each field ends with a NUL, which none of them may hold, so no two key sets read alike.
  std::string described = std::to_string(signers.threshold) + '\0';
  for (const auto& keyid : keyids) {
    const auto key = root.keys.find(keyid);
    described += keyid + '\0';
    if (key == root.keys.end()) continue;
    described +=
        key->second.keytype + '\0' + key->second.scheme + '\0' + key->second.public_value + '\0';
  }
  return hex_digest("sha256", described)->substr(0, IDENTITY_HEX_DIGITS);
}

// A state walked before under another folder name (by address, as earlier launchers kept
// it, or from an older carried root whose chain has reached the carried one's keys) is
// taken over when `dir` (made already) has none yet: the versions it trusts stay the floor, and an
// older release than it has seen is still refused.
void adopt_walked_state(const std::filesystem::path& dir, const Metadata& carried) {
  std::error_code error;
  if (std::filesystem::exists(trusted_file(dir, "root"), error)) return;
  const std::string identity = identity_of(carried);
  std::optional<std::filesystem::path> best;
  std::uint64_t best_version = 0;
  for (std::filesystem::directory_iterator entry(dir.parent_path(), error);
       !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    std::error_code kind_error;
    if (entry->path() == dir || !entry->is_directory(kind_error)) continue;
    const auto bytes = read_trusted(entry->path(), "root", MAX_ROOT_BYTES);
    if (!bytes) continue;
    auto root = self_signed_root(*bytes);
    if (!root || root->version < carried.version || root->version < best_version) continue;
    if (identity_of(*root) != identity) continue;
    best = entry->path();
    best_version = root->version;
  }
  if (!best) return;
  for (std::filesystem::directory_iterator file(*best, error);
       !error && file != std::filesystem::directory_iterator(); file.increment(error)) {
    std::error_code copy_error;
    if (file->path().extension() != ".json" || !file->is_regular_file(copy_error)) continue;
    // A file that does not come over is fetched again; the root is checked as ever.
    std::filesystem::copy_file(file->path(), dir / file->path().filename(),
                               std::filesystem::copy_options::skip_existing, copy_error);
  }
  (void)flush_folder(dir);
}

}  // namespace

Result<std::string> release_identity(std::string_view root_bytes) {
  auto root = self_signed_root(root_bytes);
  if (!root) return no_trusted_root(root.error());
  return identity_of(*root);
}

Result<RootInstall> install_carried_root(const std::filesystem::path& dir,
                                         std::string_view root_bytes) {
  auto carried = self_signed_root(root_bytes);
  if (!carried) return no_trusted_root(carried.error());
  if (auto created = create_folder(dir); !created) return created.failure();
  adopt_walked_state(dir, *carried);

  RootInstall result = RootInstall::Installed;
  if (const auto local_bytes = read_trusted(dir, "root", MAX_ROOT_BYTES)) {
    auto local = self_signed_root(*local_bytes);
    if (!local) {
      forget_all(dir);
      result = RootInstall::Mended;
    } else if (local->version >= carried->version) {
      return RootInstall::Kept;
    } else if (!same_keys(*local, *carried, "timestamp") ||
               !same_keys(*local, *carried, "snapshot")) {
      // As when the chain rotates: files signed by keys the new root no longer names
      // would hold the client back.
      forget_trusted(dir, "timestamp");
      forget_trusted(dir, "snapshot");
    }
  } else if (std::filesystem::exists(trusted_file(dir, "root"))) {
    // There but unreadable (a folder in its place, no access): nothing of the folder
    // can be believed.
    forget_all(dir);
    result = RootInstall::Mended;
  }
  if (auto written = write_trusted(dir, "root", root_bytes); !written) return written.failure();
  return result;
}

Outcome reinstall_carried_root(const std::filesystem::path& dir, std::string_view root_bytes) {
  auto carried = self_signed_root(root_bytes);
  if (!carried) return no_trusted_root(carried.error());
  if (auto created = create_folder(dir); !created) return created;
  forget_all(dir);
  return write_trusted(dir, "root", root_bytes);
}

}  // namespace ember::trust
