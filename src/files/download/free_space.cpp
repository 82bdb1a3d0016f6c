#include "files/download/free_space.h"

#include <sys/statvfs.h>

#include <system_error>

#include "base/saturating_add.h"
#include "files/list/safe_join.h"

namespace ember {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t MB = 1'000'000;
constexpr std::uint64_t GB = 1'000'000'000;
constexpr std::uint64_t TENTH_GB = GB / 10;

// A folder a step is about to create has no file system of its own yet: the one that
// will hold it is its nearest existing parent's.
fs::path nearest_existing(fs::path folder) {
  std::error_code error;
  if (folder.is_relative()) folder = fs::absolute(folder, error);
  while (!fs::exists(folder, error) && folder.has_relative_path()) folder = folder.parent_path();
  return folder;
}

std::string describe(std::uint64_t bytes, bool round_up) {
  const auto scaled = [round_up](std::uint64_t value, std::uint64_t unit) {
    return value / unit + (round_up && value % unit != 0 ? 1 : 0);
  };
  if (bytes < GB) {
    const std::uint64_t mb = scaled(bytes, MB);
    // 999.9 MB rounded up is a whole GB.
    if (mb < 1000) return std::to_string(mb) + " MB";
  }
  const std::uint64_t tenths = scaled(bytes, TENTH_GB);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " GB";
}

}  // namespace

std::optional<std::uint64_t> free_bytes(const fs::path& folder) {
  struct statvfs info {};
  if (::statvfs(nearest_existing(folder).c_str(), &info) != 0) return std::nullopt;
  if (info.f_blocks == 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

std::uint64_t bytes_still_missing(const fs::path& dir, const EntryRefs& entries) {
  std::uint64_t missing = 0;
  for (const FileEntry& entry : entries) {
    std::uint64_t held = 0;
    // An unusable name is refused by the download itself; here it only counts whole.
    if (auto target = safe_join(dir, entry.path)) {
      fs::path part = *target;
      part += ".part";
      // Only a regular side file holds kept bytes (a link under its name is taken
      // away), and one longer than its entry is started again.
      std::error_code error;
      if (fs::is_regular_file(fs::symlink_status(part, error))) {
        const auto size = fs::file_size(part, error);
        if (!error && size <= entry.size) held = size;
      }
    }
    missing = saturating_add(missing, entry.size - held);
  }
  return missing;
}

std::string describe_needed(std::uint64_t bytes) { return describe(bytes, true); }
std::string describe_free(std::uint64_t bytes) { return describe(bytes, false); }

Outcome check_room(const fs::path& folder, std::uint64_t needed, std::optional<std::uint64_t> free,
                   std::string_view what) {
  if (!free || needed <= *free) return {};
  return Failure{ErrorCode::NoSpace,
                 "Not enough free space for " + std::string(what) + ": " + describe_needed(needed) +
                     " needed, " + describe_free(*free) + " free in " + folder.string() + "."};
}

Outcome check_free_space(const fs::path& folder, std::uint64_t needed, std::string_view what) {
  if (needed == 0) return {};
  return check_room(folder, needed, free_bytes(folder), what);
}

Outcome check_room_for_download(const fs::path& dir, const EntryRefs& entries,
                                std::string_view what) {
  return check_free_space(dir, bytes_still_missing(dir, entries), what);
}

}  // namespace ember
