#pragma once
// SHA-256 of served files, remembered by size and modification time in a JSON file
// in the data folder, so a restart does not read every unchanged file again.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ember::devserver {

// Lower-case hexadecimal SHA-256 of a text held in memory.
std::string sha256_text(std::string_view text);

class DigestCache {
 public:
  // Loads the cache file if it is there and readable; anything else starts empty
  // (the cache only saves work, it never decides what is served).
  explicit DigestCache(std::filesystem::path file);

  // The digest of `full_path` (known to the cache as `key`): the remembered one when
  // size and modification time still match, otherwise freshly computed.
  Result<std::string> digest(const std::string& key, const std::filesystem::path& full_path,
                             std::uint64_t size, std::int64_t mtime_ns);

  // Forget keys not in `keep` (files that went away).
  void retain_only(const std::map<std::string, bool>& keep);

  // Writes the cache when something changed; failures only cost a rehash later.
  void save_if_changed();

  // How many digests were computed (not taken from the cache) since construction.
  std::uint64_t computed() const { return computed_; }

 private:
  struct Entry {
    std::uint64_t size;
    std::int64_t mtime_ns;
    std::string sha256;
  };
  std::filesystem::path file_;
  std::map<std::string, Entry> entries_;
  bool changed_ = false;
  std::uint64_t computed_ = 0;
};

}  // namespace ember::devserver
