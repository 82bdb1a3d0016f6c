#include "root_chain.h"

#include <charconv>

#include "atomic_file.h"

namespace ember::devserver {
namespace {

constexpr const char* ROOT_SUFFIX = ".root.json";

// The version a chain file's name gives, or 0 for a name of any other form.
std::uint64_t version_of(const std::string& name) {
  const std::string suffix = ROOT_SUFFIX;
  if (name.size() <= suffix.size() ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return 0;
  std::uint64_t version = 0;
  const char* end = name.data() + name.size() - suffix.size();
  auto [stopped, error] = std::from_chars(name.data(), end, version);
  return error == std::errc() && stopped == end ? version : 0;
}

Result<std::map<std::uint64_t, std::string>> read_chain(const std::filesystem::path& roots) {
  std::map<std::uint64_t, std::string> chain;
  std::error_code error;
  if (!std::filesystem::exists(roots, error)) return chain;
  for (const auto& entry : std::filesystem::directory_iterator(roots, error)) {
    const std::uint64_t version = version_of(entry.path().filename().string());
    if (version == 0) continue;
    auto text = read_whole_file(entry.path());
    if (!text) return text.failure();
    chain[version] = std::move(*text);
  }
  if (error)
    return Failure::of_system(error, "cannot read " + roots.string() + ": " + error.message());
  // A launcher walks the chain one version at a time: a gap would strand it.
  std::uint64_t expected = 1;
  for (const auto& [version, text] : chain) {
    if (version != expected++)
      return Failure{ErrorCode::Damaged,
                     roots.string() + " lacks root version " + std::to_string(expected - 1)};
  }
  return chain;
}

Outcome write_root(const std::filesystem::path& roots, std::uint64_t version,
                   const nlohmann::json& document) {
  std::error_code error;
  std::filesystem::create_directories(roots, error);
  if (error)
    return Failure::of_system(error, "cannot create " + roots.string() + ": " + error.message());
  return write_file_atomically(roots / (std::to_string(version) + ROOT_SUFFIX),
                               metadata_text(document));
}

}  // namespace

Result<std::map<std::uint64_t, std::string>> open_root_chain(const std::filesystem::path& dir,
                                                             const RoleKeys& keys,
                                                             Clock::time_point now) {
  auto chain = read_chain(dir / "roots");
  if (!chain || !chain->empty()) return chain;
  auto first =
      sign_metadata(root_signed(1, now + ROOT_LIFETIME, single_key_roles(keys)), {&keys.root});
  if (!first) return first.failure();
  if (auto written = write_root(dir / "roots", 1, *first); !written) return written.failure();
  return read_chain(dir / "roots");
}

Result<std::uint64_t> rotate_root(const std::filesystem::path& dir, Clock::time_point now) {
  auto keys = open_role_keys(dir);
  if (!keys) return keys.failure();
  auto chain = open_root_chain(dir, *keys, now);
  if (!chain) return chain.failure();
  const std::uint64_t last = chain->rbegin()->first;

  const SigningKey old_root = keys->root;
  auto new_root = SigningKey::generate();
  if (!new_root) return new_root.failure();
  auto pem = new_root->private_pem();
  if (!pem) return pem.failure();
  // The old key is kept before the new one takes its name: a crash in between leaves
  // two copies of the old key, never none.
  auto old_pem = old_root.private_pem();
  if (!old_pem) return old_pem.failure();
  const auto kept = dir / ("root." + std::to_string(last) + ".key");
  if (auto written = write_file_atomically(kept, *old_pem); !written) return written.failure();

  keys->root = *new_root;
  auto next = sign_metadata(root_signed(last + 1, now + ROOT_LIFETIME, single_key_roles(*keys)),
                            {&old_root, &*new_root});
  if (!next) return next.failure();
  if (auto written = write_file_atomically(dir / "root.key", *pem); !written)
    return written.failure();
  if (auto written = write_root(dir / "roots", last + 1, *next); !written) return written.failure();
  return last + 1;
}

}  // namespace ember::devserver
