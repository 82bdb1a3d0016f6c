/*
 * Keeps each role's trusted metadata in one file under dir, named by trusted_file(). Reads are
 * capped at a size limit, writes replace the whole file and flush it, and forget_trusted deletes
 * the file. These functions share no state beyond the folder itself.
 */
#include "trust/trusted_files.h"

#include "base/flush_to_disk.h"
#include "base/small_file.h"
#include "trust/role_file_name.h"
#include "trust/trust_failure.h"

namespace ember::trust {

std::filesystem::path trusted_file(const std::filesystem::path& dir, std::string_view role) {
  return dir / (percent_encoded(role) + ".json");
}

std::optional<std::string> read_trusted(const std::filesystem::path& dir, std::string_view role,
                                        std::uint64_t max_bytes) {
  // The cap is narrowed to size_t. A file that is missing or too large yields nothing here.
  auto bytes = read_small_file(trusted_file(dir, role), static_cast<std::size_t>(max_bytes));
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

Outcome write_trusted(const std::filesystem::path& dir, std::string_view role,
                      std::string_view bytes) {
  const ReplaceError error =
      replace_small_file(trusted_file(dir, role), bytes, FileAccess::Default, Durability::Flushed);
  if (error) return metadata_not_saved(role, error.error);
  return {};
}

void forget_trusted(const std::filesystem::path& dir, std::string_view role) {
  std::error_code ignored;
  // The folder is flushed only when a file was actually removed. A missing file, or a failed
  // removal, is ignored silently.
  if (std::filesystem::remove(trusted_file(dir, role), ignored)) (void)flush_folder(dir);
}

}  // namespace ember::trust
