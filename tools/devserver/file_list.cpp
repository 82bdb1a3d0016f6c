/*
 * Walks a published folder, hashes each file it will publish through the DigestCache, and turns
 * the result into the launcher's list document. scan_folder skips, with a warning, what must not
 * or cannot be published. It then sorts by path, prunes the cache and saves it. list_document
 * writes each file's fields and, when no version is set, derives one from the listed content.
 */
#include "file_list.h"

#include <algorithm>
#include <map>

#include "net/server_paths.h"
#include "safe_path.h"

namespace ember::devserver {

bool url_safe_name(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
  });
}

Result<std::vector<ListedFile>> scan_folder(
    const std::filesystem::path& root, DigestCache& cache, const Warn& warn,
    const std::optional<std::filesystem::path>& private_folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(root, ec))
    return Failure{ErrorCode::FileSystem, "cannot read " + root.string() + ": not a folder"};
  // The start refuses a keys folder inside a published one; this holds the keys back
  // all the same should a folder reach the scan by another way.
  std::string private_name;
  // private_name is the keys folder's path relative to root, in the same "/" form as the scanned
  // names, so a single string compare finds it; it stays empty when the folder lies elsewhere.
  if (private_folder && same_or_inside(root, *private_folder))
    private_name =
        resolved_path(*private_folder).lexically_relative(resolved_path(root)).generic_string();

  std::vector<ListedFile> files;
  std::map<std::string, bool> seen;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  if (ec) return Failure::of_system(ec, "cannot read " + root.string() + ": " + ec.message());
  // increment(ec) reports a failure to go on through ec, and the whole scan then fails rather than
  // return a partial list.
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return Failure::of_system(ec, "cannot read " + root.string() + ": " + ec.message());
    const fs::directory_entry& entry = *it;
    std::string name = entry.path().lexically_relative(root).generic_string();
    if (entry.is_symlink(ec)) {
      warn("skipping " + name + ": symbolic links are not published");
      continue;
    }
    if (!private_name.empty() && name == private_name) {
      warn("skipping " + name + ": it holds the signing keys, which are never published");
      // Besides skipping the folder's own entry, this keeps the iterator from descending into it,
      // so none of its files is even looked at.
      it.disable_recursion_pending();
      continue;
    }
    // Folders and other non-regular entries are passed over without a warning; the walk still
    // descends into folders.
    if (!entry.is_regular_file(ec)) continue;
    if (const std::string indexes = std::string(server_paths::PATCH_INDEX_FOLDER) + "/";
        name.rfind(indexes, 0) == 0) {
      std::string line = "skipping ";
      line += name;
      line += ": ";
      line += indexes;
      line += " is where the server publishes patch indexes";
      warn(line);
      continue;
    }
    if (!url_safe_name(name)) {
      warn("skipping " + name +
           ": the launcher puts list paths into addresses unescaped, so names may only use "
           "letters, digits and - . _ ~");
      continue;
    }
    std::uint64_t size = entry.file_size(ec);
    if (ec)
      return Failure::of_system(ec, "cannot read " + entry.path().string() + ": " + ec.message());
    auto mtime = entry.last_write_time(ec);
    if (ec)
      return Failure::of_system(ec, "cannot read " + entry.path().string() + ": " + ec.message());
    std::int64_t mtime_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(mtime.time_since_epoch()).count();
    auto sha = cache.digest(name, entry.path(), size, mtime_ns);
    if (!sha) return sha.failure();
    // Only published names are marked, so retain_only below also drops cache entries for files
    // that are now skipped.
    seen[name] = true;
    files.push_back(ListedFile{name, size, *sha});
  }
  std::sort(files.begin(), files.end(),
            [](const ListedFile& a, const ListedFile& b) { return a.path < b.path; });
  cache.retain_only(seen);
  cache.save_if_changed();
  return files;
}

nlohmann::json list_document(const std::vector<ListedFile>& files, const ListSettings& settings) {
  nlohmann::json entries = nlohmann::json::array();
  std::string fingerprint;
  for (const auto& file : files) {
    nlohmann::json entry = {{"path", file.path}, {"size", file.size}, {"sha256", file.sha256}};
    if (file.index_size > 0) {
      entry["index_size"] = file.index_size;
      entry["index_sha256"] = file.index_sha256;
    }
    entries.push_back(std::move(entry));
    // One line per file in the given order, e.g. "a/b.pak 1024 " followed by its digest; the same
    // list therefore gives the same 12 hex characters.
    fingerprint += file.path + " " + std::to_string(file.size) + " " + file.sha256 + "\n";
  }
  std::string version = settings.version;
  if (version.empty()) {
    // A content-derived version: it changes exactly when the published files do.
    version = sha256_text(fingerprint).substr(0, 12);
  }
  return nlohmann::json{{"version", version},
                        {"launcher_min", settings.launcher_min},
                        {"launcher_url", settings.launcher_url},
                        {"files", std::move(entries)}};
}

}  // namespace ember::devserver
