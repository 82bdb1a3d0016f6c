/*
 * Computes SHA-256 digests and keeps them in a map keyed by the caller's name, loaded from and
 * saved to a JSON object whose members each hold size, mtime_ns and sha256. digest answers from
 * the map only when both size and modification time match, and hashes the file otherwise.
 * retain_only drops names no longer in use. save_if_changed writes the map back through a side
 * file, and only after digest or retain_only altered it.
 */
#include "file_digests.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "atomic_file.h"
#include "base/system_error_text.h"
#include "files/verify/sha256.h"

namespace ember::devserver {

std::string sha256_text(std::string_view text) {
  Sha256 hash;
  hash.update(text.data(), text.size());
  return hash.finish_hex();
}

DigestCache::DigestCache(std::filesystem::path file) : file_(std::move(file)) {
  auto text = read_whole_file(file_);
  if (!text) return;
  auto doc = nlohmann::json::parse(*text, nullptr, false);
  if (!doc.is_object()) return;
  for (const auto& [key, value] : doc.items()) {
    // A member of the wrong shape is skipped on its own and the rest still loads; an unparsable
    // file or one that is not an object leaves the cache empty.
    if (!value.is_object() || !value.contains("size") || !value["size"].is_number_unsigned() ||
        !value.contains("mtime_ns") || !value["mtime_ns"].is_number_integer() ||
        !value.contains("sha256") || !value["sha256"].is_string()) {
      continue;
    }
    entries_[key] = Entry{value["size"].get<std::uint64_t>(), value["mtime_ns"].get<std::int64_t>(),
                          value["sha256"].get<std::string>()};
  }
}

Result<std::string> DigestCache::digest(const std::string& key,
                                        const std::filesystem::path& full_path, std::uint64_t size,
                                        std::int64_t mtime_ns) {
  auto found = entries_.find(key);
  if (found != entries_.end() && found->second.size == size && found->second.mtime_ns == mtime_ns) {
    return found->second.sha256;
  }
  auto sha = sha256_file(full_path);
  if (!sha)
    return Failure::of_system(
        sha.error(), "cannot read " + full_path.string() + ": " + system_error_text(sha.error()));
  ++computed_;
  entries_[key] = Entry{size, mtime_ns, *sha};
  changed_ = true;
  return std::move(*sha);
}

void DigestCache::retain_only(const std::map<std::string, bool>& keep) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (keep.count(it->first) == 0) {
      it = entries_.erase(it);
      changed_ = true;
    } else {
      ++it;
    }
  }
}

void DigestCache::save_if_changed() {
  if (!changed_) return;
  nlohmann::json doc = nlohmann::json::object();
  for (const auto& [key, entry] : entries_) {
    doc[key] = {{"size", entry.size}, {"mtime_ns", entry.mtime_ns}, {"sha256", entry.sha256}};
  }
  // changed_ stays set when the write fails, so the next call tries again.
  if (write_file_atomically(file_, doc.dump(1) + "\n")) changed_ = false;
}

}  // namespace ember::devserver
