#include "files/check_files.h"

#include <algorithm>
#include <array>
#include <string>

#include "files/file_stamp.h"
#include "files/launcher_state.h"
#include "files/safe_join.h"
#include "files/sha256.h"

namespace ember {
namespace {

// On a repeat start each entry costs a metadata call and a record lookup. Taken in
// turns they evict each other from the CPU caches (the kernel's path walk on one side,
// the map's scattered nodes on the other), so the records for a run of entries are
// looked up together before their files are examined. A lookup only reads memory, and
// a record pointer stays valid while the map changes; only an entry found without a
// record is looked up again in its place, since an earlier entry of the same name may
// have been hashed meanwhile.
constexpr std::size_t LOOKUP_RUN = 64;

}  // namespace

Result<EntryRefs> check_files(const std::filesystem::path& dir,
                              const std::vector<FileEntry>& files, const Reporter& reporter) {
  LauncherState state = load_state(dir);
  EntryRefs missing;
  const auto count = static_cast<std::uint64_t>(files.size());

  // One buffer for every full path: building a filesystem::path per entry would show
  // next to a metadata call.
  std::string path = dir.native();
  const std::size_t dir_length = path.size();
  std::array<const KnownFileView*, LOOKUP_RUN> looked_up{};
  std::size_t expected = 0;  // where the next record should be if the record follows the list

  for (std::size_t index = 0; index < files.size(); ++index) {
    const FileEntry& entry = files[index];
    const std::size_t slot = index % LOOKUP_RUN;
    if (slot == 0) {
      const std::size_t run = std::min(LOOKUP_RUN, files.size() - index);
      for (std::size_t i = 0; i < run; ++i) looked_up[i] = state.find(files[index + i].path, expected);
    }

    path.resize(dir_length);
    if (!append_safe_name(path, entry.path)) return Failure{"unsafe file name in the list: " + entry.path};

    reporter.report(Phase::Checking{entry.path, index, count});

    // The size test costs one metadata call, so a file of the wrong size is never read.
    const auto stamp = file_stamp(path.c_str());
    if (!stamp || stamp->size != entry.size) {
      missing.emplace_back(entry);
      continue;
    }

    const KnownFileView* known = looked_up[slot];
    if (known == nullptr) known = state.find(entry.path);
    if (known == nullptr || known->size != stamp->size || known->modified != stamp->modified) {
      auto computed = sha256_file(path);
      if (!computed) return Failure{"cannot read " + path + ": " + computed.error()};
      // A damaged file's digest is remembered too, so it is not read again next time.
      known = &state.insert_or_assign(entry.path, KnownFile{stamp->size, stamp->modified, std::move(*computed)});
    }

    if (!digest_matches(known->sha256, entry.sha256)) missing.emplace_back(entry);
  }

  save_state(dir, state);
  return missing;
}

}  // namespace ember
