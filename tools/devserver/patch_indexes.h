#pragma once
// The patch indexes of the large published files, made once per file content and
// kept in the data folder under the file's digest: a file that has not changed keeps
// its index, and an index never describes a content other than its name says.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ember::devserver {

struct IndexRef {
  std::uint64_t size = 0;
  std::string sha256;
};

class PatchIndexes {
 public:
  explicit PatchIndexes(std::filesystem::path folder);

  // The index of `file` (of `size` bytes with digest `sha256`), made when missing;
  // nothing for files too small to have one.
  Result<std::optional<IndexRef>> for_file(const std::filesystem::path& file, std::uint64_t size,
                                           const std::string& sha256);

  // The stored index for a file digest, when it was made.
  std::optional<std::filesystem::path> stored(std::string_view sha256) const;

 private:
  std::filesystem::path folder_;
  std::mutex mutex_;
  std::map<std::string, IndexRef> known_;
};

}  // namespace ember::devserver
