#include "files/download/download_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/saturating_add.h"
#include "base/system_error_text.h"
#include "files/download/file_transfer.h"
#include "files/list/safe_join.h"
#include "files/patch/patch_file.h"
#include "files/state/file_stamp.h"
#include "files/state/launcher_state.h"
#include "files/verify/sha256.h"
#include "net/concurrent_gets.h"
#include "net/file_address.h"

namespace ember {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int ATTEMPTS = 4;
constexpr auto REPORT_INTERVAL = std::chrono::milliseconds(150);
// How long the loop waits for the network before it looks at the player's stop, the
// retries that fell due and the progress line again.
constexpr auto LOOP_WAIT = std::chrono::milliseconds(100);
// A large file is held up by bandwidth, not by round trips: more of them at once
// would only add hashing threads and scatter the disk's writes.
constexpr std::size_t LARGE_IN_FLIGHT = 4;

// Everything that lives for one call of download_files: its files' record, its clock,
// its progress and its speed.
struct DownloadSession {
  const ApiClient& client;
  std::string_view files_prefix;
  const std::filesystem::path& dir;
  const Reporter& reporter;
  std::function<void(std::chrono::seconds)> sleep;
  std::function<Clock::time_point()> clock;
  Clock::duration save_interval;
  LauncherState state{};
  std::uint64_t total = 0;
  std::uint64_t completed = 0;       // bytes of the files installed by this call
  std::uint64_t patch_received = 0;  // network bytes of the files patched
  Clock::time_point start{};
  Clock::time_point last_save{};
  bool unsaved = false;  // the record in memory holds files the one on disk lacks

  // Writing the whole record after every file made a large install quadratic; a
  // record at most this old loses only files the next verification finds intact.
  void recorded() {
    unsaved = true;
    if (clock() - last_save >= save_interval) save();
  }
  void save() {
    if (!unsaved) return;
    save_state(dir, state);
    unsaved = false;
    last_save = clock();
  }
  double speed(std::uint64_t received) const {
    const double seconds = std::chrono::duration<double>(clock() - start).count();
    return static_cast<double>(received) / (seconds < 0.001 ? 0.001 : seconds);
  }
  void report(const std::string& file, std::uint64_t done, double bytes_per_second,
              std::optional<Phase::Retry> retry = std::nullopt, bool patch = false) const {
    reporter.report(
        Phase::Downloading{file, done, total, bytes_per_second, std::move(retry), patch});
  }
};

// A listed file from its first request to its end: under way, or waiting to try again.
struct FileSlot {
  const FileEntry* entry = nullptr;
  std::filesystem::path target;
  std::filesystem::path part;
  int failures = 0;
  std::unique_ptr<FileTransfer> transfer;  // while a request is under way
  Clock::time_point retry_at{};            // on the call's clock, while waiting
};

// The bytes a side file already holds for the next request. Only a regular file that
// is nobody else's holds kept bytes: anything else under its name (a planted link, a
// hard link to another file, a FIFO, a folder left empty) is taken away so the
// download starts afresh. The request goes out after this look, so the open for the
// answer judges the name again on its descriptor (file_transfer.cpp).
std::uint64_t kept_bytes(const std::filesystem::path& part, std::uint64_t listed_size) {
  struct stat side {};
  if (::lstat(part.c_str(), &side) != 0) return 0;
  if (S_ISREG(side.st_mode) && side.st_nlink == 1) {
    const auto size = static_cast<std::uint64_t>(side.st_size);
    return size > listed_size ? 0 : size;
  }
  if (S_ISDIR(side.st_mode))
    ::rmdir(part.c_str());
  else
    ::unlink(part.c_str());
  return 0;
}

// A side file is proven by its length and digest before it takes the file's place.
// A damaged one is removed, so the next attempt starts afresh.
Result<std::string> prove_side_file(const FileSlot& slot, std::optional<std::string> digest) {
  const FileEntry& entry = *slot.entry;
  const auto stamp = file_stamp(slot.part);
  const std::uint64_t length = stamp ? stamp->size : 0;
  if (length != entry.size) {
    return Failure{ErrorCode::Damaged, entry.path + " is incomplete (" + std::to_string(length) +
                                           " of " + std::to_string(entry.size) + " bytes)"};
  }
  if (!digest) {
    auto computed = sha256_file(slot.part);
    if (!computed) return with_error_text(std::move(computed));
    digest = std::move(*computed);
  }
  if (!digest_matches(*digest, entry.sha256)) {
    ::unlink(slot.part.c_str());
    return Failure{ErrorCode::Damaged, entry.path + " arrived damaged (checksum mismatch)"};
  }
  return std::move(*digest);
}

// The rename over the file it replaces alone makes the change atomic: a crash leaves
// the old file or the new one, never neither. An empty folder where the file belongs
// gives way; one holding anything stays and the failure names it.
Outcome move_into_place(const FileSlot& slot) {
  int renamed = ::rename(slot.part.c_str(), slot.target.c_str());
  if (renamed != 0 && (errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST) &&
      ::rmdir(slot.target.c_str()) == 0) {
    renamed = ::rename(slot.part.c_str(), slot.target.c_str());
  }
  if (renamed != 0) {
    return system_failure(
        "cannot replace " + slot.target.string() + " (is the game still running?)", errno);
  }
  return {};
}

// A side file of the listed size, proven, takes the file's place and enters the record.
Outcome install_side_file(DownloadSession& session, const FileSlot& slot,
                          std::optional<std::string> digest) {
  auto proven = prove_side_file(slot, std::move(digest));
  if (!proven) return proven.failure();
  if (auto moved = move_into_place(slot); !moved) return moved;
  if (const auto installed = file_stamp(slot.target)) {
    session.state.insert_or_assign(slot.entry->path,
                                   KnownFile{installed->size, installed->modified, *proven});
    session.recorded();
  }
  return {};
}

// A changed large file whose index is listed is first rebuilt from the copy at hand
// (see patch_file.h). What remains for the whole-file download: the files without an
// index or an old copy, and every file whose patch failed in any way. Such a file's
// side file is then still a prefix of the new file (or gone), so the download goes on
// from its length. Only the player's stop ends the call here.
Result<EntryRefs> patch_changed_files(DownloadSession& session, const EntryRefs& entries) {
  EntryRefs rest;
  for (const FileEntry& entry : entries) {
    if (Outcome go_on = session.reporter.checkpoint(); !go_on) return go_on.failure();
    const auto target = patchable(entry) ? safe_join(session.dir, entry.path) : std::nullopt;
    struct stat old {};
    if (!target || ::lstat(target->c_str(), &old) != 0 || !S_ISREG(old.st_mode)) {
      rest.push_back(entry);
      continue;
    }
    FileSlot slot;
    slot.entry = &entry;
    slot.target = *target;
    slot.part = *target;
    slot.part += ".part";
    const std::uint64_t kept = kept_bytes(slot.part, entry.size);
    if (kept == entry.size) {  // complete from before: the download's checks take it
      rest.push_back(entry);
      continue;
    }
    // The line shows the bytes of the new file at hand, but the speed only of the
    // bytes that came over the network: copied bytes are not a download.
    auto last_report = Clock::time_point{};
    const std::uint64_t received_before = session.patch_received;
    PatchJob job{session.client,
                 session.files_prefix,
                 entry,
                 slot.target,
                 slot.part,
                 kept,
                 [&](std::uint64_t at_hand, std::uint64_t fetched) {
                   session.patch_received = received_before + fetched;
                   const auto now = session.clock();
                   if (now - last_report < REPORT_INTERVAL) return;
                   last_report = now;
                   session.report(entry.path, session.completed + at_hand,
                                  session.speed(session.patch_received), std::nullopt, true);
                 },
                 session.reporter};
    auto built = build_by_patch(job);
    if (Outcome go_on = session.reporter.checkpoint(); !go_on) return go_on.failure();
    if (built) {
      session.patch_received = received_before + built->fetched;
      if (install_side_file(session, slot, built->digest)) {
        session.completed += entry.size;
        session.report(entry.path, session.completed, session.speed(session.patch_received));
        continue;
      }
    }
    rest.push_back(entry);
  }
  return rest;
}

// The files of one call, many under way at once. Files start in list order; each
// failed attempt waits 2, 4, then 6 seconds on the call's clock before the next one,
// while the others go on; the fourth failure of any file ends the call.
class DownloadLoop {
 public:
  DownloadLoop(DownloadSession& session, const EntryRefs& entries, std::size_t most_in_flight)
      : session_(session),
        entries_(entries),
        most_in_flight_(most_in_flight),
        gets_(session.client),
        last_report_(session.start) {}

  Outcome run() {
    while (true) {
      if (auto go_on = session_.reporter.checkpoint(); !go_on) {
        end_transfers();
        return go_on;
      }
      if (!failure_) start_what_may();
      if (slots_.empty() && (failure_ || next_ == entries_.size())) break;
      if (failure_) {
        end_transfers();
        break;
      }
      if (gets_.running() == 0 && waiting_only()) {
        wait_for_first_retry();
        continue;
      }
      for (auto& ended : gets_.run_for(wait_now())) attempt_ended(ended.id, ended.outcome);
    }
    if (failure_) return failure_->second;
    return {};
  }

  std::uint64_t received() const { return gets_.received(); }

 private:
  // Starts the retries that fell due, then new files in list order, while there is room.
  void start_what_may() {
    std::vector<std::size_t> due;  // a retry may settle at once and leave the map
    if (!all_under_way()) {
      const auto now = session_.clock();
      for (const auto& [index, slot] : slots_)
        if (!slot.transfer && slot.retry_at <= now) due.push_back(index);
    }
    for (const std::size_t index : due) {
      FileSlot& slot = slots_.at(index);
      if (!has_room(*slot.entry)) continue;
      if (!request(index, slot)) return;
    }
    while (next_ < entries_.size() && has_room(entries_[next_].get())) {
      const std::size_t index = next_++;
      if (!open_slot(index)) return;
    }
  }

  bool has_room(const FileEntry& entry) const {
    if (slots_.size() >= 2 * ConcurrentGets::MULTIPLEXED_IN_FLIGHT) return false;
    if (gets_.room() == 0) return false;
    if (most_in_flight_ != 0 && gets_.running() >= most_in_flight_) return false;
    return entry.size <= HASH_IN_PLACE_UP_TO || large_running_ < LARGE_IN_FLIGHT;
  }

  // False when the file failed in a way no retry mends, which ends the call.
  bool open_slot(std::size_t index) {
    const FileEntry& entry = entries_[index];
    const auto target = safe_join(session_.dir, entry.path);
    if (!target)
      return fail(index, {ErrorCode::Damaged, "unsafe file name in the list: " + entry.path});
    const std::filesystem::path parent = target->parent_path();
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) return fail(index, system_failure("cannot create " + parent.string(), error));

    FileSlot& slot = slots_[index];
    slot.entry = &entry;
    slot.target = *target;
    slot.part = *target;
    slot.part += ".part";
    return request(index, slot);
  }

  // Asks for what the side file lacks; a side file complete from before needs no
  // request, only the checks.
  bool request(std::size_t index, FileSlot& slot) {
    const FileEntry& entry = *slot.entry;
    const std::uint64_t kept = kept_bytes(slot.part, entry.size);
    if (kept == entry.size && entry.size != 0) {
      attempt_settled(index, slot, install_side_file(session_, slot, std::nullopt));
      return !failure_;
    }
    slot.transfer =
        std::make_unique<FileTransfer>(entry, slot.part, kept, [this] { report_progress(false); });
    const std::string address = file_address(session_.files_prefix, entry.path, entry.sha256);
    gets_.start(index, address, kept > 0 ? std::optional<std::uint64_t>(kept) : std::nullopt,
                entry.size - kept, slot.transfer->sink());
    if (entry.size > HASH_IN_PLACE_UP_TO) ++large_running_;
    return true;
  }

  void attempt_ended(std::size_t index, const StreamOutcome& outcome) {
    const auto found = slots_.find(index);
    if (found == slots_.end() || !found->second.transfer) return;
    FileSlot& slot = found->second;
    if (slot.entry->size > HASH_IN_PLACE_UP_TO) --large_running_;
    std::optional<std::string> digest;
    Outcome ended = slot.transfer->finish(outcome, digest);
    slot.transfer.reset();
    // A file that ends after the stop stays in its side file, where the next run's
    // checks take it: nothing is moved into place once Play was stopped.
    if (stopping_ || !session_.reporter.checkpoint()) return;
    if (ended) ended = install_side_file(session_, slot, std::move(digest));
    attempt_settled(index, slot, ended);
  }

  // A finished file leaves; a failed one waits for its next attempt or, after its
  // last, ends the call.
  void attempt_settled(std::size_t index, FileSlot& slot, const Outcome& outcome) {
    const FileEntry& entry = *slot.entry;
    if (outcome) {
      session_.completed += entry.size;
      last_finished_ = entry.path;
      slots_.erase(index);
      report_progress(true);
      return;
    }
    slot.failures += 1;
    if (slot.failures == ATTEMPTS) {
      slots_.erase(index);
      fail(index, outcome.failure());
      return;
    }
    session_.report(entry.path, done(), 0.0, Phase::Retry{slot.failures, outcome.error()});
    slot.retry_at = session_.clock() + std::chrono::seconds(2 * slot.failures);
  }

  // Keeps the failure of the first file in list order that failed for good.
  bool fail(std::size_t index, Failure failure) {
    if (!failure_ || index < failure_->first) failure_.emplace(index, std::move(failure));
    return false;
  }

  // The transfers under way stop; what they received stays in their side files.
  void end_transfers() {
    stopping_ = true;
    gets_.stop_all();
    for (auto& ended : gets_.run_for(std::chrono::milliseconds(0)))
      attempt_ended(ended.id, ended.outcome);
    slots_.clear();
  }

  bool all_under_way() const {
    return std::all_of(slots_.begin(), slots_.end(),
                       [](const auto& held) { return held.second.transfer != nullptr; });
  }

  bool waiting_only() const {
    return std::all_of(slots_.begin(), slots_.end(),
                       [](const auto& held) { return !held.second.transfer; });
  }

  // Nothing is under way: the wait for the first retry is the call's own, taken
  // through the seam; every other waiting file has waited as long meanwhile.
  void wait_for_first_retry() {
    auto first = Clock::time_point::max();
    for (const auto& [index, slot] : slots_) first = std::min(first, slot.retry_at);
    const auto left = first - session_.clock();
    if (left > Clock::duration::zero()) {
      const auto wait = std::chrono::ceil<std::chrono::seconds>(left);
      session_.sleep(wait);
      for (auto& [index, slot] : slots_) slot.retry_at -= wait;
    }
  }

  // Until the next retry falls due, at most the loop's own wait.
  std::chrono::milliseconds wait_now() const {
    auto wait = std::chrono::duration_cast<Clock::duration>(LOOP_WAIT);
    if (all_under_way()) return LOOP_WAIT;  // the clock is read only when it matters
    const auto now = session_.clock();
    for (const auto& [index, slot] : slots_)
      if (!slot.transfer) wait = std::min(wait, std::max(slot.retry_at - now, Clock::duration{}));
    return std::chrono::ceil<std::chrono::milliseconds>(wait);
  }

  // Bytes of the call's files at hand: installed ones and what those under way hold.
  std::uint64_t done() const {
    std::uint64_t bytes = session_.completed;
    for (const auto& [index, slot] : slots_)
      if (slot.transfer) bytes += slot.transfer->offset();
    return bytes;
  }

  // The line names the first file in list order still under way: it stays put while
  // smaller files finish around it, and moves forward through the list as a player
  // reads it. With none under way, the file just finished. A file's end is reported at
  // once; pieces of a body at most once per interval, counted from the last report.
  void report_progress(bool file_finished) {
    if (!file_finished) {
      const auto now = session_.clock();
      if (now - last_report_ < REPORT_INTERVAL) return;
      last_report_ = now;
    }
    const std::string* name = &last_finished_;
    for (const auto& [index, slot] : slots_) {
      if (slot.transfer) {
        name = &slot.entry->path;
        break;
      }
    }
    session_.report(*name, done(), session_.speed(gets_.received() + session_.patch_received));
    if (file_finished) last_report_ = session_.clock();
  }

  DownloadSession& session_;
  const EntryRefs& entries_;
  std::size_t most_in_flight_;
  std::map<std::size_t, FileSlot> slots_;  // by list position; before gets_, which
  ConcurrentGets gets_;                    // holds pointers into their sinks
  std::size_t next_ = 0;                   // the next file in the list to start
  std::size_t large_running_ = 0;
  std::optional<std::pair<std::size_t, Failure>> failure_;
  bool stopping_ = false;
  std::string last_finished_;
  Clock::time_point last_report_{};
};

}  // namespace

Outcome download_files(const ApiClient& client, std::string_view files_prefix,
                       const std::filesystem::path& dir, const EntryRefs& entries,
                       const Reporter& reporter, const DownloadSeams& seams,
                       std::uint64_t* received) {
  DownloadSession session{
      client,
      files_prefix,
      dir,
      reporter,
      seams.sleep ? seams.sleep
                  : [](std::chrono::seconds wait) { std::this_thread::sleep_for(wait); },
      seams.clock ? seams.clock : [] { return Clock::now(); },
      seams.save_interval};
  // Listed sizes are the server's word: a total that wrapped round would show a bar
  // past its end.
  for (const FileEntry& entry : entries) session.total = saturating_add(session.total, entry.size);
  session.start = session.clock();
  session.last_save = session.start;
  session.state = load_state(dir);

  // Every way out saves what is not saved yet, a failure before it is reported. What
  // throws between the requests (out of memory) ends the call here, the one place that
  // can still save the record; what a sink throws within a request the client has
  // already turned into a stopped transfer.
  Outcome outcome;
  std::uint64_t loop_received = 0;
  try {
    auto rest = patch_changed_files(session, entries);
    if (!rest) {
      outcome = rest.failure();
    } else {
      DownloadLoop loop(session, *rest, seams.most_in_flight);
      outcome = loop.run();
      loop_received = loop.received();
    }
  } catch (const std::exception& error) {
    outcome = Failure{ErrorCode::Internal,
                      std::string("download stopped: ") + error.what()};  // out of memory
  }
  if (received) *received = loop_received + session.patch_received;
  try {
    session.save();
  } catch (const std::exception&) {
    // The record is a cache: files it lacks are found intact by the next verification.
  }
  return outcome;
}

}  // namespace ember
