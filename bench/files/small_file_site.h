#pragma once
// The game the install benchmarks serve: `count` files of 1 to 16 KiB in 200 folders
// under `site`/client/files, with sizes and contents fixed by their position, so every
// benchmark and every run lists the same files.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "files/list/manifest.h"
#include "files/verify/sha256.h"

namespace ember::bench {

inline std::vector<FileEntry> make_small_file_site(const std::filesystem::path& site, int count) {
  std::vector<FileEntry> all;
  std::string content;
  std::uint64_t size_seed = 88172645463325252ull;
  for (int i = 0; i < count; ++i) {
    size_seed ^= size_seed << 13;
    size_seed ^= size_seed >> 7;
    size_seed ^= size_seed << 17;
    content.assign(1024 + size_seed % (15 * 1024 + 1), '\0');  // 1 to 16 KiB
    test::fill_patterned(content, static_cast<std::uint64_t>(i) + 1);
    const std::string name =
        "data/" + std::to_string(i % 200) + "/file-" + std::to_string(i) + ".bin";
    test::write_file(site / "client/files" / name, content);
    Sha256 hash;
    hash.update(content.data(), content.size());
    all.push_back(FileEntry{name, content.size(), hash.finish_hex()});
  }
  return all;
}

// Whether both sides installed every file whole: a comparison means nothing otherwise.
inline bool both_installed(const std::vector<FileEntry>& files, const std::filesystem::path& ours,
                           const std::filesystem::path& theirs) {
  for (const FileEntry& entry : files) {
    std::error_code error;
    if (std::filesystem::file_size(ours / entry.path, error) != entry.size || error ||
        std::filesystem::file_size(theirs / entry.path, error) != entry.size || error)
      return false;
  }
  return true;
}

}  // namespace ember::bench
