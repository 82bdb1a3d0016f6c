#include "files/check_files.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <string>

#include "files/file_stamp.h"
#include "files/launcher_state.h"
#include "files/parallel_hashes.h"
#include "files/safe_join.h"
#include "files/sha256.h"

namespace ember {
namespace {

// Entries are examined this far ahead of the one being judged, so the hashing
// threads always have files to read while the judging goes on in list order.
constexpr std::size_t LOOKAHEAD = 256;
// On a repeat start each entry costs a metadata call and a record lookup. Taken in
// turns they evict each other from the CPU caches (the kernel's path walk on one side,
// the map's scattered nodes on the other), so the records for a run of entries are
// looked up together before their files are examined.
constexpr std::size_t LOOKUP_RUN = 64;

// What examining an entry found, before it is judged in its turn.
struct Examined {
  enum class Kind { Unsafe, Missing, Known, Hashing };
  Kind kind = Kind::Missing;
  FileStamp stamp;
  const KnownFileView* known = nullptr;  // Known: stays valid and current while the map lives
  std::size_t ticket = 0;                // Hashing
  std::string path;                      // Hashing: the full path, for the error sentence
};

}  // namespace

Result<EntryRefs> check_files(const std::filesystem::path& dir, const std::vector<FileEntry>& files,
                              const Reporter& reporter, unsigned threads) {
  LauncherState state = load_state(dir);
  EntryRefs missing;
  const auto count = static_cast<std::uint64_t>(files.size());
  ParallelHashes hashes(threads == 0 ? hashing_threads() : threads);

  // One buffer for every full path: building a filesystem::path per entry would show
  // next to a metadata call.
  std::string path = dir.native();
  const std::size_t dir_length = path.size();
  std::deque<Examined> ahead;  // entries from `index` on, already examined
  std::size_t examined = 0;    // entries examined so far
  bool unsafe_seen = false;    // nothing after an unsafe name is examined
  std::size_t expected = 0;    // where the next record should be if the record follows the list
  std::vector<const KnownFileView*> looked_up;

  const auto examine_run = [&] {
    const std::size_t run = std::min(LOOKUP_RUN, files.size() - examined);
    looked_up.resize(run);
    for (std::size_t i = 0; i < run; ++i)
      looked_up[i] = state.find(files[examined + i].path, expected);
    for (std::size_t i = 0; i < run && !unsafe_seen; ++i) {
      const FileEntry& entry = files[examined];
      ++examined;
      Examined& next = ahead.emplace_back();
      path.resize(dir_length);
      if (!append_safe_name(path, entry.path)) {
        next.kind = Examined::Kind::Unsafe;
        unsafe_seen = true;
        break;
      }
      // The size test costs one metadata call, so a file of the wrong size is never read.
      const auto stamp = file_stamp(path.c_str());
      if (!stamp || stamp->size != entry.size) continue;  // Missing
      next.stamp = *stamp;
      const KnownFileView* known = looked_up[i];
      if (known == nullptr) known = state.find(entry.path);
      if (known != nullptr && known->size == stamp->size && known->modified == stamp->modified) {
        next.kind = Examined::Kind::Known;
        next.known = known;
        continue;
      }
      next.kind = Examined::Kind::Hashing;
      next.path = path;
      next.ticket = hashes.add(path);
    }
  };

  for (std::size_t index = 0; index < files.size(); ++index) {
    while (!unsafe_seen && examined < files.size() && examined < index + LOOKAHEAD) examine_run();
    const FileEntry& entry = files[index];
    Examined current = std::move(ahead.front());
    ahead.pop_front();
    if (current.kind == Examined::Kind::Unsafe)
      return Failure{"unsafe file name in the list: " + entry.path};

    reporter.report(Phase::Checking{entry.path, index, count});

    if (current.kind == Examined::Kind::Missing) {
      missing.emplace_back(entry);
      continue;
    }
    const KnownFileView* known = current.known;
    if (current.kind == Examined::Kind::Hashing) {
      auto computed = hashes.take(current.ticket);
      if (!computed) return Failure{"cannot read " + current.path + ": " + computed.error()};
      // A damaged file's digest is remembered too, so it is not read again next time.
      known = &state.insert_or_assign(
          entry.path, KnownFile{current.stamp.size, current.stamp.modified, std::move(*computed)});
    }
    if (!digest_matches(known->sha256, entry.sha256)) missing.emplace_back(entry);
  }

  save_state(dir, state);
  return missing;
}

}  // namespace ember
