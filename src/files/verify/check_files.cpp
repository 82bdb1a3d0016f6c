#include "files/verify/check_files.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "files/list/safe_join.h"
#include "files/state/file_stamp.h"
#include "files/state/launcher_state.h"
#include "files/verify/parallel_hashes.h"
#include "files/verify/sha256.h"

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

// Examines entries ahead of the one being judged: a run of records looked up
// together, then each file's metadata; a file whose record does not vindicate it goes
// to the hashing threads. Nothing after an unsafe name is examined.
class Lookahead {
 public:
  Lookahead(const std::filesystem::path& dir, const std::vector<FileEntry>& files,
            LauncherState& state, ParallelHashes& hashes)
      : files_(files),
        state_(state),
        hashes_(hashes),
        path_(dir.native()),
        dir_length_(path_.size()) {}

  // The examination of entry `index`, examining further ahead first when needed.
  Examined take(std::size_t index) {
    while (!unsafe_seen_ && examined_ < files_.size() && examined_ < index + LOOKAHEAD)
      examine_run();
    Examined current = std::move(ahead_.front());
    ahead_.pop_front();
    return current;
  }

 private:
  void examine_run() {
    const std::size_t run = std::min(LOOKUP_RUN, files_.size() - examined_);
    looked_up_.resize(run);
    for (std::size_t i = 0; i < run; ++i)
      looked_up_[i] = state_.find(files_[examined_ + i].path, expected_);
    for (std::size_t i = 0; i < run && !unsafe_seen_; ++i) {
      const FileEntry& entry = files_[examined_];
      ++examined_;
      examine(entry, looked_up_[i], ahead_.emplace_back());
    }
  }

  void examine(const FileEntry& entry, const KnownFileView* known, Examined& next) {
    path_.resize(dir_length_);
    if (!append_safe_name(path_, entry.path)) {
      next.kind = Examined::Kind::Unsafe;
      unsafe_seen_ = true;
      return;
    }
    // The size test costs one metadata call, so a file of the wrong size is never read.
    const auto stamp = file_stamp(path_.c_str());
    if (!stamp || stamp->size != entry.size) return;  // Missing
    next.stamp = *stamp;
    if (known == nullptr) known = state_.find(entry.path);
    if (known != nullptr && known->size == stamp->size && known->modified == stamp->modified) {
      next.kind = Examined::Kind::Known;
      next.known = known;
      return;
    }
    next.kind = Examined::Kind::Hashing;
    next.path = path_;
    next.ticket = hashes_.add(path_);
  }

  const std::vector<FileEntry>& files_;
  LauncherState& state_;
  ParallelHashes& hashes_;
  // One buffer for every full path: building a filesystem::path per entry would show
  // next to a metadata call.
  std::string path_;
  std::size_t dir_length_;
  std::deque<Examined> ahead_;  // entries from the one being judged on, already examined
  std::size_t examined_ = 0;    // entries examined so far
  bool unsafe_seen_ = false;
  std::size_t expected_ = 0;  // where the next record should be if the record follows the list
  std::vector<const KnownFileView*> looked_up_;
};

}  // namespace

Result<EntryRefs> check_files(const std::filesystem::path& dir, const std::vector<FileEntry>& files,
                              const Reporter& reporter, unsigned threads) {
  LauncherState state = load_state(dir);
  EntryRefs missing;
  const auto count = static_cast<std::uint64_t>(files.size());
  // A first verification of a large folder reads for minutes, so a Stop is looked at
  // before every entry and between the reads of each file being hashed. What was
  // hashed until then is saved, so the next run does not read it again.
  ParallelHashes hashes(threads == 0 ? hashing_threads() : threads,
                        [&reporter] { return reporter.checkpoint().ok(); });
  Lookahead lookahead(dir, files, state, hashes);
  const auto stopped = [&](const Outcome& checkpoint) {
    save_state(dir, state);
    return checkpoint.failure();
  };

  for (std::size_t index = 0; index < files.size(); ++index) {
    if (Outcome go_on = reporter.checkpoint(); !go_on) return stopped(go_on);
    const FileEntry& entry = files[index];
    Examined current = lookahead.take(index);
    if (current.kind == Examined::Kind::Unsafe)
      return Failure{ErrorCode::Damaged, "unsafe file name in the list: " + entry.path};

    reporter.report(Phase::Checking{entry.path, index, count});

    if (current.kind == Examined::Kind::Missing) {
      missing.emplace_back(entry);
      continue;
    }
    const KnownFileView* known = current.known;
    if (current.kind == Examined::Kind::Hashing) {
      auto computed = hashes.take(current.ticket);
      if (Outcome go_on = reporter.checkpoint(); !computed && !go_on) return stopped(go_on);
      if (!computed)
        return computed.failure().reworded("cannot read " + current.path + ": " + computed.error());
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
