#include "trust/carried_root.h"

#include <algorithm>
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
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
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

}  // namespace

Result<std::string> release_identity(std::string_view root_bytes) {
  auto root = self_signed_root(root_bytes);
  if (!root) return no_trusted_root(root.error());
  const RoleKeys& signers = root->roles.at("root");
  std::vector<std::string> keyids = signers.keyids;
  std::sort(keyids.begin(), keyids.end());
  // Each field ends with a NUL, which none of them may hold, so no two key sets read alike.
  std::string described = std::to_string(signers.threshold) + '\0';
  for (const auto& keyid : keyids) {
    const auto key = root->keys.find(keyid);
    described += keyid + '\0';
    if (key == root->keys.end()) continue;
    described +=
        key->second.keytype + '\0' + key->second.scheme + '\0' + key->second.public_value + '\0';
  }
  auto digest = hex_digest("sha256", described);
  return digest->substr(0, IDENTITY_HEX_DIGITS);
}

Result<RootInstall> install_carried_root(const std::filesystem::path& dir,
                                         std::string_view root_bytes) {
  auto carried = self_signed_root(root_bytes);
  if (!carried) return no_trusted_root(carried.error());
  if (auto created = create_folder(dir); !created) return created.failure();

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
