#include "root_chain.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <vector>

#include "atomic_file.h"
#include "base/flush_to_disk.h"
#include "base/system_error_text.h"

namespace ember::devserver {
namespace {

namespace fs = std::filesystem;

constexpr const char* ROOT_SUFFIX = ".root.json";
// Where a rotation keeps its new root key until the root naming it is published.
constexpr const char* NEW_ROOT_KEY_FILE = "root.new.key";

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

std::string root_name(std::uint64_t version) { return std::to_string(version) + ROOT_SUFFIX; }

Result<std::map<std::uint64_t, std::string>> read_chain(const fs::path& roots) {
  std::map<std::uint64_t, std::string> chain;
  std::error_code error;
  if (!fs::exists(roots, error)) return chain;
  for (const auto& entry : fs::directory_iterator(roots, error)) {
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

Outcome flushed_folder(const fs::path& folder) {
  if (const std::error_code error = flush_folder(folder); error)
    return Failure::of_system(error, "cannot flush " + folder.string() + ": " + error.message());
  return {};
}

// A root is on disk, its folder flushed, before anything counts on it being published.
Outcome write_root(const fs::path& dir, std::uint64_t version, const nlohmann::json& document) {
  const fs::path roots = dir / ROOTS_FOLDER;
  std::error_code error;
  const bool made = fs::create_directories(roots, error);
  if (error)
    return Failure::of_system(error, "cannot create " + roots.string() + ": " + error.message());
  if (made)
    if (auto flushed = flushed_folder(dir); !flushed) return flushed;
  return write_file_durably(roots / root_name(version), metadata_text(document));
}

// Each key id the chain names for the root role, with the last version that names it.
Result<std::map<std::string, std::uint64_t>> root_key_versions(
    const fs::path& dir, const std::map<std::uint64_t, std::string>& chain) {
  std::map<std::string, std::uint64_t> named;
  for (const auto& [version, text] : chain) {
    const auto document = nlohmann::json::parse(text, nullptr, false);
    static const nlohmann::json::json_pointer root_keyids("/signed/roles/root/keyids");
    if (document.is_discarded() || !document.contains(root_keyids) ||
        !document.at(root_keyids).is_array())
      return Failure{ErrorCode::Damaged,
                     (dir / ROOTS_FOLDER / root_name(version)).string() + " names no root keys"};
    for (const auto& keyid : document.at(root_keyids)) {
      if (keyid.is_string()) named[keyid.get<std::string>()] = version;
    }
  }
  return named;
}

struct KeyFile {
  fs::path path;
  SigningKey key;
};

// Every root key file of the folder ("root.key", "root.new.key", "root.<N>.key"),
// "root.key" first and the rest by name.
Result<std::vector<KeyFile>> root_key_files(const fs::path& dir) {
  std::vector<fs::path> paths;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("root.") && name.ends_with(".key") && entry.is_regular_file(error))
      paths.push_back(entry.path());
  }
  if (error)
    return Failure::of_system(error, "cannot read " + dir.string() + ": " + error.message());
  std::sort(paths.begin(), paths.end(), [](const fs::path& a, const fs::path& b) {
    const bool a_first = a.filename() == ROOT_KEY_FILE;
    const bool b_first = b.filename() == ROOT_KEY_FILE;
    return a_first != b_first ? a_first : a < b;
  });
  std::vector<KeyFile> files;
  for (const fs::path& path : paths) {
    auto key = SigningKey::open(path);
    if (!key) return key.failure();
    files.push_back({path, std::move(*key)});
  }
  return files;
}

// Writes `key` as the new file `file`; a file already there is left as it is, and the
// key is not written.
Outcome keep_key(const fs::path& file, const SigningKey& key) {
  auto pem = key.private_pem();
  if (!pem) return pem.failure();
  fs::path part = file;
  part += ".part";
  if (auto written = write_file_durably(part, *pem); !written) return written;
  // link() takes the name only while it is free, where a rename would replace a key.
  const int linked = ::link(part.c_str(), file.c_str());
  const std::error_code error = linked == 0 ? std::error_code() : last_system_error();
  ::unlink(part.c_str());
  if (error == std::errc::file_exists)
    return Failure{ErrorCode::InvalidInput,
                   file.string() + " already holds another key; move it aside so the root key " +
                       "that is about to be replaced can be kept under that name"};
  if (error)
    return Failure::of_system(error,
                              "cannot write " + file.string() + ": " + system_error_text(error));
  return flushed_folder(file.parent_path());
}

// Files a rotation replaces: what they hold must be kept elsewhere first.
bool replaced_by_rotation(const KeyFile& file) {
  return file.path.filename() == ROOT_KEY_FILE || file.path.filename() == NEW_ROOT_KEY_FILE;
}

}  // namespace

Result<std::map<std::uint64_t, std::string>> read_root_chain(const fs::path& dir) {
  return read_chain(dir / ROOTS_FOLDER);
}

Result<std::map<std::uint64_t, std::string>> open_root_chain(const fs::path& dir,
                                                             Clock::time_point now) {
  auto chain = read_root_chain(dir);
  if (!chain || !chain->empty()) return chain;
  // Only here is a root key ever made: with the first root, which names it.
  auto keys = open_role_keys(dir);
  if (!keys) return keys.failure();
  auto first =
      sign_metadata(root_signed(1, now + ROOT_LIFETIME, single_key_roles(*keys)), {&keys->root});
  if (!first) return first.failure();
  if (auto written = write_root(dir, 1, *first); !written) return written.failure();
  return read_root_chain(dir);
}

Result<std::uint64_t> rotate_root(const fs::path& dir, Clock::time_point now,
                                  const std::optional<fs::path>& root_key_file) {
  auto release = open_release_keys(dir);
  if (!release) return release.failure();
  auto chain = open_root_chain(dir, now);
  if (!chain) return chain.failure();
  const std::uint64_t last = chain->rbegin()->first;
  const fs::path last_root = dir / ROOTS_FOLDER / root_name(last);
  auto named = root_key_versions(dir, *chain);
  if (!named) return named.failure();
  auto named_by_last = [&](const SigningKey& key) {
    auto found = named->find(key.keyid());
    return found != named->end() && found->second == last;
  };
  auto files = root_key_files(dir);
  if (!files) return files.failure();

  // The old root must sign the new one, or no launcher follows the chain to it.
  std::optional<SigningKey> signer;
  if (root_key_file) {
    auto given = SigningKey::open(*root_key_file);
    if (!given) return given.failure();
    if (!named_by_last(*given))
      return Failure{
          ErrorCode::InvalidInput,
          root_key_file->string() + " is not the root key that " + last_root.string() + " names"};
    signer = std::move(*given);
  } else {
    auto found = std::find_if(files->begin(), files->end(),
                              [&](const KeyFile& file) { return named_by_last(file.key); });
    if (found == files->end())
      return Failure{ErrorCode::InvalidInput, "no file in " + dir.string() +
                                                  " holds the root key that " + last_root.string() +
                                                  " names; give the one kept elsewhere with " +
                                                  "--root-key FILE"};
    signer = found->key;
  }

  // A key a root names stays on file, also once "root.key" holds another.
  for (std::size_t i = 0; i < files->size(); ++i) {
    const KeyFile& file = (*files)[i];
    auto version = named->find(file.key.keyid());
    if (!replaced_by_rotation(file) || version == named->end()) continue;
    const bool kept = std::any_of(files->begin(), files->end(), [&](const KeyFile& other) {
      return !replaced_by_rotation(other) && other.key.keyid() == file.key.keyid();
    });
    if (kept) continue;
    const fs::path keep = dir / ("root." + std::to_string(version->second) + ".key");
    if (auto written = keep_key(keep, file.key); !written) return written.failure();
    files->push_back({keep, file.key});
  }

  // A key no root names yet was made by a rotation that stopped before publishing it:
  // it becomes the new key, so nothing ever writes over it.
  auto unpublished = std::find_if(files->begin(), files->end(), [&](const KeyFile& file) {
    return replaced_by_rotation(file) && !named->contains(file.key.keyid());
  });
  std::optional<KeyFile> fresh;
  if (unpublished != files->end()) {
    fresh = *unpublished;
  } else {
    auto made = SigningKey::generate();
    if (!made) return made.failure();
    auto pem = made->private_pem();
    if (!pem) return pem.failure();
    if (auto written = write_file_durably(dir / NEW_ROOT_KEY_FILE, *pem); !written)
      return written.failure();
    fresh = KeyFile{dir / NEW_ROOT_KEY_FILE, std::move(*made)};
  }

  const RoleKeys keys{fresh->key, std::move(release->targets), std::move(release->snapshot),
                      std::move(release->timestamp)};
  auto next = sign_metadata(root_signed(last + 1, now + ROOT_LIFETIME, single_key_roles(keys)),
                            {&*signer, &fresh->key});
  if (!next) return next.failure();
  if (auto written = write_root(dir, last + 1, *next); !written) return written.failure();
  // Only now, with the root that names it on disk, does the new key take the name
  // "root.key"; whatever that held is kept under a name of its own by now.
  if (fresh->path.filename() != ROOT_KEY_FILE) {
    std::error_code error;
    fs::rename(fresh->path, dir / ROOT_KEY_FILE, error);
    if (error)
      return Failure::of_system(
          error, "cannot replace " + (dir / ROOT_KEY_FILE).string() + ": " + error.message());
    if (auto flushed = flushed_folder(dir); !flushed) return flushed.failure();
  }
  return last + 1;
}

}  // namespace ember::devserver
