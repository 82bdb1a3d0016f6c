#pragma once
// The list of files a folder publishes: every regular file under it with its size
// and SHA-256, in path order, in the JSON form the launcher reads.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "file_digests.h"

namespace ember::devserver {

struct ListedFile {
  std::string path;  // relative, "/" between components
  std::uint64_t size = 0;
  std::string sha256;
  std::uint64_t index_size = 0;  // a patch index is published when not 0
  std::string index_sha256 = {};
};

struct ListSettings {
  std::string version;  // empty: derived from the content, so it changes with it
  std::string launcher_min;
  std::string launcher_url;
};

using Warn = std::function<void(const std::string&)>;

// Every regular file under `root`. Symbolic links and names that the launcher could
// not put into an address unescaped are left out, each with a warning, and so is all of
// `private_folder` (the signing keys) when it lies inside `root`.
Result<std::vector<ListedFile>> scan_folder(
    const std::filesystem::path& root, DigestCache& cache, const Warn& warn,
    const std::optional<std::filesystem::path>& private_folder = std::nullopt);

// {"version", "launcher_min", "launcher_url", "files": [{"path", "size", "sha256"}]};
// an entry with a patch index also has "index_size" and "index_sha256", which a
// launcher that knows nothing of them skips.
nlohmann::json list_document(const std::vector<ListedFile>& files, const ListSettings& settings);

// True for names made only of unreserved URL characters and "/".
bool url_safe_name(const std::string& name);

}  // namespace ember::devserver
