#include "file_digests.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "atomic_file.h"
#include "store/hex.h"
#include "store/system_error_text.h"

namespace ember::devserver {

Result<std::string> sha256_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Failure{"cannot read " + path.string() + ": " + system_error_text(errno)};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    return Failure{"SHA-256 is not available."};
  }
  std::vector<char> buffer(1 << 18);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    auto got = in.gcount();
    if (got > 0) EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(got));
  }
  if (in.bad()) return Failure{"cannot read " + path.string() + ": " + system_error_text(errno)};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  return to_hex(std::span<const unsigned char>(digest, length));
}

std::string sha256_text(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  return to_hex(std::span<const unsigned char>(digest, length));
}

DigestCache::DigestCache(std::filesystem::path file) : file_(std::move(file)) {
  auto text = read_whole_file(file_);
  if (!text) return;
  auto doc = nlohmann::json::parse(*text, nullptr, false);
  if (!doc.is_object()) return;
  for (const auto& [key, value] : doc.items()) {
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
  if (!sha) return sha;
  ++computed_;
  entries_[key] = Entry{size, mtime_ns, *sha};
  changed_ = true;
  return sha;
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
  if (write_file_atomically(file_, doc.dump(1) + "\n")) changed_ = false;
}

}  // namespace ember::devserver
