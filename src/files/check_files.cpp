#include "files/check_files.h"

#include <string>

#include "files/file_stamp.h"
#include "files/launcher_state.h"
#include "files/safe_join.h"
#include "files/sha256.h"

namespace ember {

Result<EntryRefs> check_files(const std::filesystem::path& dir,
                              const std::vector<FileEntry>& files, const Reporter& reporter) {
  LauncherState state = load_state(dir);
  EntryRefs missing;
  const auto count = static_cast<std::uint64_t>(files.size());

  for (std::size_t index = 0; index < files.size(); ++index) {
    const FileEntry& entry = files[index];
    const auto path = safe_join(dir, entry.path);
    if (!path) return Failure{"unsafe file name in the list: " + entry.path};

    reporter.report(Phase::Checking{entry.path, index, count});

    // The size test costs one metadata call, so a file of the wrong size is never read.
    const auto stamp = file_stamp(*path);
    if (!stamp || stamp->size != entry.size) {
      missing.emplace_back(entry);
      continue;
    }

    const std::string* digest = nullptr;
    const auto known = state.find(entry.path);
    if (known != state.end() && known->second.size == stamp->size &&
        known->second.modified == stamp->modified) {
      digest = &known->second.sha256;
    } else {
      auto computed = sha256_file(*path);
      if (!computed) return Failure{"cannot read " + path->string() + ": " + computed.error()};
      // A damaged file's digest is remembered too, so it is not read again next time.
      auto stored = state.insert_or_assign(
          entry.path, KnownFile{stamp->size, stamp->modified, std::move(*computed)});
      digest = &stored.first->second.sha256;
    }

    if (!digest_matches(*digest, entry.sha256)) missing.emplace_back(entry);
  }

  save_state(dir, state);
  return missing;
}

}  // namespace ember
