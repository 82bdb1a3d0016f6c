#include "wine/runtime_space.h"

#include <fcntl.h>
#include <unistd.h>
#include <zstd.h>

#include <array>
#include <system_error>

#include "base/saturating_add.h"
#include "base/unique_fd.h"
#include "files/download/free_space.h"
#include "files/list/safe_join.h"
#include "wine/archive_name.h"

namespace ember {

namespace fs = std::filesystem;

namespace {

constexpr const char* WHAT = "the Windows runtime";

// The longest frame header Zstandard writes.
constexpr std::size_t FRAME_HEADER_MAX = 18;

// What an archive in the download folder unpacks to, at least.
std::uint64_t unpack_size(const FileEntry& entry, const WineSetup& setup) {
  if (auto archive = safe_join(setup.download_dir(), entry.path)) {
    std::error_code error;
    // Only a complete archive's header is the listed archive's.
    if (fs::file_size(*archive, error) == entry.size && !error) {
      if (auto stated = stated_unpacked_size(*archive)) return *stated;
    }
  }
  return entry.size;
}

}  // namespace

std::optional<std::uint64_t> stated_unpacked_size(const fs::path& archive) {
  const UniqueFd file(::open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (file.get() < 0) return std::nullopt;
  std::array<char, FRAME_HEADER_MAX> header{};
  const ssize_t got = ::pread(file.get(), header.data(), header.size(), 0);
  if (got <= 0) return std::nullopt;
  const unsigned long long size =
      ZSTD_getFrameContentSize(header.data(), static_cast<std::size_t>(got));
  if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR) return std::nullopt;
  return size;
}

Outcome check_room_for_runtime(const WineSetup& setup, const std::vector<FileEntry>& pending,
                               const EntryRefs& missing) {
  // Sizes from the list and from the archives' own headers are the server's word: the
  // sum stops at the largest value, so a hostile one can only ever ask for too much.
  std::uint64_t needed = bytes_still_missing(setup.download_dir(), missing);
  for (const auto& entry : pending)
    if (runtime_archive_name(entry.path))
      needed = saturating_add(needed, unpack_size(entry, setup));
  return check_free_space(setup.runtime, needed, WHAT);
}

Outcome check_room_to_unpack(const fs::path& archive, const WineSetup& setup) {
  std::optional<std::uint64_t> needed = stated_unpacked_size(archive);
  if (!needed) {
    std::error_code error;
    const auto size = fs::file_size(archive, error);
    if (error) return {};  // the unpack itself says what is wrong with the file
    needed = size;
  }
  return check_free_space(setup.runtime, *needed, WHAT);
}

}  // namespace ember
