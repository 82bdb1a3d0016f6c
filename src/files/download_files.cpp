#include "files/download_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "files/file_stamp.h"
#include "files/growing_file_hash.h"
#include "files/launcher_state.h"
#include "files/safe_join.h"
#include "files/sha256.h"
#include "net/file_address.h"
#include "store/full_write.h"
#include "store/system_error_text.h"
#include "store/unique_fd.h"

namespace ember {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int ATTEMPTS = 4;
constexpr auto REPORT_INTERVAL = std::chrono::milliseconds(150);
// curl hands the body over 16 KiB at a time; gathering it into one buffer of this
// size first costs a copy within the CPU cache but saves fifteen of every sixteen
// write calls.
constexpr std::size_t COPY_BUFFER = 256 * 1024;
// A file this small is hashed on the transfer's own thread as its bytes are written:
// starting a hashing thread for it would cost more than the hashing.
constexpr std::uint64_t HASH_IN_PLACE_UP_TO = 1 << 20;

// Everything that lives for the whole call.
struct Call {
  const ApiClient& client;
  std::string_view files_prefix;
  const std::filesystem::path& dir;
  const Reporter& reporter;
  std::function<void(std::chrono::seconds)> sleep;
  std::function<Clock::time_point()> clock;
  Clock::duration save_interval;
  LauncherState state{};
  std::uint64_t total = 0;
  std::uint64_t completed = 0;
  std::uint64_t received = 0;
  Clock::time_point start{};
  Clock::time_point last_save{};
  bool unsaved = false;  // the record in memory holds files the one on disk lacks
  // The player's limit over the whole call, on the real clock.
  std::optional<std::uint64_t> limit{};
  Clock::time_point paced_from{};
  // Shared by every file of the call, so a small file costs no allocation of its own.
  std::unique_ptr<char[]> buffer{};
  std::optional<Sha256> small_file_hash{};

  // Writing the whole record after every file made a large install quadratic; a
  // record at most this old loses only files the next verification finds intact.
  void recorded() {
    unsaved = true;
    if (clock() - last_save >= save_interval) save();
  }
  // curl holds each transfer to the limit by reading less often, but a body that
  // arrives in one burst is over before it waits, so a file small enough, or many
  // of them, would pass at full speed. Waiting here until the bytes of the whole
  // call are back on schedule closes that gap; slept in short pieces so the
  // transfer's own checks still run between them.
  void pace() const {
    if (!limit) return;
    const auto due =
        paced_from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                         static_cast<double>(received) / static_cast<double>(*limit)));
    for (auto now = Clock::now(); now < due; now = Clock::now())
      std::this_thread::sleep_for(
          std::min<Clock::duration>(due - now, std::chrono::milliseconds(100)));
  }
  void save() {
    if (!unsaved) return;
    save_state(dir, state);
    unsaved = false;
    last_save = clock();
  }

  double speed() const {
    const double seconds = std::chrono::duration<double>(clock() - start).count();
    return static_cast<double>(received) / (seconds < 0.001 ? 0.001 : seconds);
  }
  void report(const std::string& file, std::uint64_t done, double bytes_per_second) const {
    reporter.report(Phase::Downloading{file, done, total, bytes_per_second});
  }
};

// One request into the side file. On success `digest` holds the side file's digest
// when it could be hashed while it grew.
class Transfer {
 public:
  Transfer(Call& call, const FileEntry& entry, const std::filesystem::path& part,
           std::uint64_t offset)
      : call_(call), entry_(entry), part_(part), offset_(offset) {}

  Outcome run(std::optional<std::string>& digest) {
    // The client turns an exception out of these into a stopped transfer: a failed
    // allocation ends this attempt like a failed write.
    TransferSink sink;
    sink.on_head = [this](std::uint16_t status) { return on_head(status); };
    sink.on_data = [this](const char* data, std::size_t size) { return on_data(data, size); };
    const std::optional<std::uint64_t> range =
        offset_ > 0 ? std::optional<std::uint64_t>(offset_) : std::nullopt;
    const std::string address = file_address(call_.files_prefix, entry_.path, entry_.sha256);
    const StreamOutcome outcome = stream_get(call_.client, address, range, sink);
    // Whatever arrived goes into the side file, also when the body broke off: the
    // next attempt asks for the rest from there.
    flush();
    const bool closed = file_.close();

    if (outcome.kind == StreamOutcome::Kind::NoAnswer) return Failure{outcome.error};
    if (rejected_status_ != 0) {
      return Failure{"Download of " + entry_.path + " failed (server answered " +
                     std::to_string(rejected_status_) + ")."};
    }
    if (open_error_) {
      return Failure{"cannot write " + part_.string() + ": " + system_error_text(open_error_)};
    }
    if (write_error_) {
      return Failure{"cannot write " + part_.string() +
                     " (disk full?): " + system_error_text(write_error_)};
    }
    if (outcome.kind == StreamOutcome::Kind::BrokeOff) {
      return Failure{"download of " + entry_.path + " broke off: " + outcome.error};
    }
    // A body stopped for passing the listed size goes on to the size check, which
    // names the length found; the next attempt then starts the file again.
    if (outcome.kind == StreamOutcome::Kind::Finished && closed && written_ == entry_.size) {
      if (hash_in_place_) digest = hash_in_place_->finish_hex();
      if (hasher_) digest = hasher_->finish(written_);
    }
    return {};
  }

 private:
  bool on_head(std::uint16_t status) {
    if (status != 200 && status != 206) {
      rejected_status_ = status;
      return false;
    }
    const bool append = offset_ > 0 && status == 206;
    if (append) {
      file_ = UniqueFd(::open(part_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW));
    } else {
      // A server that ignores the range answers 200: the side file starts again.
      // O_NOFOLLOW here and above: a link planted under the side file's name would
      // have the download written wherever it points.
      file_ = UniqueFd(
          ::open(part_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
      offset_ = 0;
    }
    if (!file_.valid()) {
      open_error_ = last_system_error();
      return false;
    }
    // The hash follows the side file from its first byte, the kept ones included; if
    // it cannot, the finished file is hashed from disk instead.
    written_ = offset_;
    if (offset_ == 0 && entry_.size <= HASH_IN_PLACE_UP_TO) {
      if (!call_.small_file_hash) call_.small_file_hash.emplace();
      hash_in_place_ = &*call_.small_file_hash;
      hash_in_place_->reset();
    } else {
      hasher_ = std::make_unique<GrowingFileHash>(part_);
      hasher_->grown_to(written_);
    }
    if (!call_.buffer) call_.buffer = std::make_unique_for_overwrite<char[]>(COPY_BUFFER);
    buffer_ = call_.buffer.get();
    last_report_ = call_.clock();
    return true;
  }

  bool on_data(const char* data, std::size_t size) {
    if (!file_.valid()) return false;
    offset_ += size;
    call_.received += size;
    while (size > 0) {
      const std::size_t take = std::min(size, COPY_BUFFER - buffered_);
      std::memcpy(buffer_ + buffered_, data, take);
      buffered_ += take;
      data += take;
      size -= take;
      if (buffered_ == COPY_BUFFER && !flush()) return false;
    }
    // Never let a server fill the disk: once the side file is longer than listed,
    // the rest of the body is not wanted.
    if (offset_ > entry_.size) return false;
    call_.pace();
    const auto now = call_.clock();
    if (now - last_report_ >= REPORT_INTERVAL) {
      call_.report(entry_.path, call_.completed + offset_, call_.speed());
      last_report_ = now;
    }
    return true;
  }

  // Writes out what the buffer holds; false after a write error.
  bool flush() {
    if (!file_.valid() || buffered_ == 0 || write_error_) return !write_error_;
    if (const std::error_code error =
            write_all(file_.get(), std::string_view(buffer_, buffered_))) {
      write_error_ = error;
      return false;
    }
    if (hash_in_place_) hash_in_place_->update(buffer_, buffered_);
    written_ += buffered_;
    buffered_ = 0;
    if (hasher_) hasher_->grown_to(written_);
    return true;
  }

  Call& call_;
  const FileEntry& entry_;
  const std::filesystem::path& part_;
  std::uint64_t offset_;       // bytes of the file received so far, kept ones included
  std::uint64_t written_ = 0;  // of those, the ones in the side file
  UniqueFd file_;
  char* buffer_ = nullptr;  // the call's
  std::size_t buffered_ = 0;
  std::unique_ptr<GrowingFileHash> hasher_;  // a file hashed while it grows, or
  Sha256* hash_in_place_ = nullptr;          // a small file hashed as it is written
  std::uint16_t rejected_status_ = 0;
  std::error_code open_error_;
  std::error_code write_error_;
  Clock::time_point last_report_;
};

Outcome attempt(Call& call, const FileEntry& entry, const std::filesystem::path& target,
                const std::filesystem::path& part) {
  std::uint64_t offset = 0;
  // Only a regular side file holds kept bytes; anything else under its name (a planted
  // link, a FIFO, a folder left empty) is taken away so the download can start afresh.
  struct stat side {};
  if (::lstat(part.c_str(), &side) == 0) {
    if (S_ISREG(side.st_mode)) {
      offset = static_cast<std::uint64_t>(side.st_size);
    } else if (S_ISDIR(side.st_mode)) {
      ::rmdir(part.c_str());
    } else {
      ::unlink(part.c_str());
    }
  }
  if (offset > entry.size) offset = 0;

  std::optional<std::string> digest;
  // A complete side file from before needs no request, only the checks below.
  if (offset != entry.size || entry.size == 0) {
    Transfer transfer(call, entry, part, offset);
    if (auto outcome = transfer.run(digest); !outcome) return outcome;
  }

  const auto stamp = file_stamp(part);
  const std::uint64_t length = stamp ? stamp->size : 0;
  if (length != entry.size) {
    return Failure{entry.path + " is incomplete (" + std::to_string(length) + " of " +
                   std::to_string(entry.size) + " bytes)"};
  }

  if (!digest) {
    auto computed = sha256_file(part);
    if (!computed) return Failure{computed.error()};
    digest = std::move(*computed);
  }
  if (!digest_matches(*digest, entry.sha256)) {
    ::unlink(part.c_str());
    return Failure{entry.path + " arrived damaged (checksum mismatch)"};
  }

  // The rename alone replaces the old file atomically: a crash leaves the old one or
  // the new one, never neither. An empty folder where the file belongs gives way; one
  // holding anything stays and the failure names it.
  int renamed = ::rename(part.c_str(), target.c_str());
  if (renamed != 0 && (errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST) &&
      ::rmdir(target.c_str()) == 0) {
    renamed = ::rename(part.c_str(), target.c_str());
  }
  if (renamed != 0) {
    return Failure{"cannot replace " + target.string() +
                   " (is the game still running?): " + system_error_text(errno)};
  }

  if (const auto installed = file_stamp(target)) {
    call.state.insert_or_assign(entry.path,
                                KnownFile{installed->size, installed->modified, *digest});
    call.recorded();
  }
  return {};
}

Outcome download_one(Call& call, const FileEntry& entry) {
  const auto target = safe_join(call.dir, entry.path);
  if (!target) return Failure{"unsafe file name in the list: " + entry.path};

  const std::filesystem::path parent = target->parent_path();
  std::error_code error;
  std::filesystem::create_directories(parent, error);
  if (error) return Failure{"cannot create " + parent.string() + ": " + error.message()};

  std::filesystem::path part = *target;
  part += ".part";

  for (int number = 1;; ++number) {
    Outcome outcome = attempt(call, entry, *target, part);
    if (outcome) break;
    if (number == ATTEMPTS) return outcome;
    call.report(entry.path + " (retry " + std::to_string(number) + ": " + outcome.error() + ")",
                call.completed, 0.0);
    call.sleep(std::chrono::seconds(2 * number));
  }

  call.completed += entry.size;
  call.report(entry.path, call.completed, call.speed());
  return {};
}

}  // namespace

Outcome download_files(const ApiClient& client, std::string_view files_prefix,
                       const std::filesystem::path& dir, const EntryRefs& entries,
                       const Reporter& reporter, const DownloadSeams& seams) {
  Call call{client,
            files_prefix,
            dir,
            reporter,
            seams.sleep ? seams.sleep
                        : [](std::chrono::seconds wait) { std::this_thread::sleep_for(wait); },
            seams.clock ? seams.clock : [] { return Clock::now(); },
            seams.save_interval};
  for (const FileEntry& entry : entries) call.total += entry.size;
  call.start = call.clock();
  call.last_save = call.start;
  call.limit = client.download_limit;
  call.paced_from = Clock::now();
  call.state = load_state(dir);

  // Every way out saves what is not saved yet, a failure before it is reported. What
  // throws between the requests (out of memory) ends the call here, the one place that
  // can still save the record; what the sink throws within a request the client has
  // already turned into a stopped transfer.
  Outcome outcome;
  try {
    for (const FileEntry& entry : entries) {
      outcome = download_one(call, entry);
      if (!outcome) break;
    }
  } catch (const std::exception& error) {
    outcome = Failure{std::string("download stopped: ") + error.what()};  // out of memory
  }
  try {
    call.save();
  } catch (const std::exception&) {
    // The record is a cache: files it lacks are found intact by the next verification.
  }
  return outcome;
}

}  // namespace ember
