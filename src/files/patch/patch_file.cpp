#include "files/patch/patch_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "base/ascii_case.h"
#include "base/full_write.h"
#include "base/hex.h"
#include "base/side_file.h"
#include "base/system_error_text.h"
#include "base/unique_fd.h"
#include "files/download/growing_file_hash.h"
#include "files/patch/patch_index.h"
#include "files/patch/patch_plan.h"
#include "files/verify/sha256.h"
#include "net/concurrent_gets.h"
#include "net/file_address.h"
#include "net/server_paths.h"
#include "progress/shared_state.h"

namespace ember {
namespace {

constexpr std::size_t COPY_PIECE = 1 << 20;
// Gaps asked for at once; each is held in memory until the bytes before it are
// written, so with LONGEST_FETCH this bounds the memory to 64 MiB.
constexpr std::size_t RANGES_IN_FLIGHT = 16;
constexpr auto LOOP_WAIT = std::chrono::milliseconds(100);
constexpr ConcurrentGets::Id INDEX_REQUEST = ~0ull;
// Replacing a file makes ext4 write the new one out before the rename returns, so a
// crash cannot leave an empty file at the name: for a 1 GiB pack, a second at disk
// speed. Started every so many bytes as the side file grows, that writing overlaps
// with the copy instead of following it.
constexpr std::uint64_t WRITEBACK_PIECE = 16u << 20;

bool hex_digest(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return hex_digit_value(c) >= 0; });
}

// A body collected whole in memory, exactly `length` bytes of a wanted status.
struct HeldBody {
  std::uint64_t length = 0;
  std::uint16_t wanted_status = 0;
  std::string bytes;
  bool ok = false;    // arrived whole
  bool done = false;  // ended, either way
  std::string error;
  TransferSink sink;

  HeldBody(std::uint64_t expected, std::uint16_t status) : length(expected), wanted_status(status) {
    sink.on_head = [this](std::uint16_t answered) {
      if (answered == wanted_status) return true;
      // A server that ignores the range answers 200 with the whole file.
      error = "the server answered " + std::to_string(answered) +
              (wanted_status == 206 ? " to a range request" : "");
      return false;
    };
    sink.on_data = [this](const char* data, std::size_t size) {
      if (bytes.size() + size > length) {
        error = "the server sent more than asked for";
        return false;
      }
      if (bytes.empty()) bytes.reserve(static_cast<std::size_t>(length));
      bytes.append(data, size);
      return true;
    };
  }

  void ended(const StreamOutcome& outcome) {
    done = true;
    if (!error.empty()) return;
    if (outcome.kind != StreamOutcome::Kind::Finished) {
      error = outcome.error.empty() ? "the transfer broke off" : outcome.error;
      return;
    }
    if (bytes.size() != length) {
      error = "the answer was " + std::to_string(bytes.size()) + " bytes instead of " +
              std::to_string(length);
      return;
    }
    ok = true;
  }
};

struct OldFileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  bool operator==(const OldFileStamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

std::optional<OldFileStamp> stamp_of(const struct stat& info) {
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  return OldFileStamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

class PatchRun {
 public:
  explicit PatchRun(const PatchJob& job) : job_(job), gets_(job.client) {}

  Result<PatchOutcome> run() {
    const FileEntry& entry = job_.entry;
    UniqueFd old(::open(job_.old_file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat info {};
    if (!old.valid() || ::fstat(old.get(), &info) != 0)
      return Failure{ErrorCode::FileSystem, "no old copy to patch"};
    const auto before = stamp_of(info);
    if (!before) return Failure{ErrorCode::FileSystem, "no old copy to patch"};

    auto index = fetch_index();
    if (!index) return index.failure();
    auto plan = plan_patch(*index, old.get(), job_.reporter);
    if (!plan) return plan.failure();
    plan_ = std::move(*plan);

    if (auto built = build(old.get()); !built) return built.failure();

    // Copied bytes are only right if the old file held still while it was read: the
    // same file, the same length and time, at the same name.
    struct stat after_fd {};
    struct stat after_path {};
    const bool same = ::fstat(old.get(), &after_fd) == 0 &&
                      ::stat(job_.old_file.c_str(), &after_path) == 0 &&
                      stamp_of(after_fd) == before && stamp_of(after_path) == before;
    if (!same) {
      ::unlink(job_.part.c_str());
      return Failure{ErrorCode::FileSystem, entry.path + " changed while it was being patched"};
    }
    PatchOutcome outcome;
    outcome.fetched = gets_.received();
    if (hasher_) outcome.digest = hasher_->finish(entry.size);
    return outcome;
  }

 private:
  Result<PatchIndex> fetch_index() {
    const FileEntry& entry = job_.entry;
    // The index is held in memory, and its records become the search's tables: only
    // the one length an index of this file in the publisher's blocks has (0.15 % of
    // the file) is asked for, and the body is held to it.
    if (entry.index_size != patch_index_length(entry.size))
      return Failure{ErrorCode::Damaged, "the listed patch index has an impossible size"};
    HeldBody body(entry.index_size, 200);
    gets_.start(INDEX_REQUEST, patch_index_address(job_.files_prefix, entry), std::nullopt,
                entry.index_size, body.sink);
    while (!body.done) {
      if (Outcome go_on = job_.reporter.checkpoint(); !go_on) {
        gets_.stop_all();
        for (auto& ended : gets_.run_for(std::chrono::milliseconds(0))) (void)ended;
        return go_on.failure();
      }
      for (auto& ended : gets_.run_for(LOOP_WAIT))
        if (ended.id == INDEX_REQUEST) body.ended(ended.outcome);
    }
    if (!body.ok)
      return Failure{ErrorCode::Unreachable, "the patch index did not arrive: " + body.error};
    if (!digest_matches(sha256_hex(body.bytes), entry.index_sha256))
      return Failure{ErrorCode::Damaged, "the patch index arrived damaged"};
    return read_patch_index(body.bytes, entry.size);
  }

  static std::string sha256_hex(const std::string& bytes) {
    Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.finish_hex();
  }

  Outcome build(int old) {
    const FileEntry& entry = job_.entry;
    // Not O_APPEND, which the kernel's copy between files refuses: the side file is
    // written at its own position, from the kept bytes on. Open for reading too, so
    // the hash reads this very file. Judged on the descriptor (side_file.h): when what
    // is under the name now is not the side file with the kept bytes, the patch builds
    // the file from its first byte in a new one.
    std::uint64_t kept = 0;
    if (job_.kept > 0) {
      if (auto own = open_own_file(job_.part, O_RDWR); own && own->size == job_.kept) {
        part_ = std::move(own->fd);
        kept = job_.kept;
      }
    }
    if (!part_.valid()) {
      auto fresh = create_own_file(job_.part, O_RDWR);
      if (!fresh) return system_failure("cannot write " + job_.part.string(), fresh.error());
      part_ = std::move(*fresh);
    }
    if (::lseek(part_.get(), static_cast<off_t>(kept), SEEK_SET) < 0)
      return system_failure("cannot write " + job_.part.string(), errno);
    at_ = kept;
    written_back_ = at_;
    hasher_ = std::make_unique<GrowingFileHash>(part_.duplicate());
    hasher_->grown_to(at_);
    copy_buffer_ = std::make_unique_for_overwrite<char[]>(COPY_PIECE);

    for (std::size_t i = 0; i < plan_.size(); ++i) {
      const PatchPiece& piece = plan_[i];
      const std::uint64_t end = piece.offset + piece.length;
      if (end <= at_) continue;
      if (Outcome go_on = job_.reporter.checkpoint(); !go_on) return stopped(go_on);
      if (!piece.fetch) {
        if (auto copied = copy(old, piece); !copied) return copied;
        continue;
      }
      if (auto written = take_fetched(i); !written) return written;
    }
    if (at_ != entry.size)
      return Failure{ErrorCode::Damaged, "the patch did not reach the file's end"};
    if (!part_.close()) return system_failure("cannot write " + job_.part.string(), errno);
    return {};
  }

  Outcome stopped(Outcome checkpoint) {
    gets_.stop_all();
    for (auto& ended : gets_.run_for(std::chrono::milliseconds(0))) (void)ended;
    return checkpoint;
  }

  // Starts the gaps after the write position, in file order, while there is room; the
  // bytes of a gap that began before the side file's end are not asked for again.
  void request_more() {
    while (next_request_ < plan_.size() && fetches_.size() < RANGES_IN_FLIGHT && gets_.room() > 0) {
      const std::size_t i = next_request_++;
      const PatchPiece& piece = plan_[i];
      const std::uint64_t end = piece.offset + piece.length;
      if (!piece.fetch || end <= at_) continue;
      const std::uint64_t from = std::max(piece.offset, at_);
      auto body = std::make_unique<HeldBody>(end - from, 206);
      gets_.start(i, file_address_, from, end - from, body->sink, end - 1);
      fetches_.emplace(i, std::move(body));
    }
  }

  void move_transfers(std::chrono::milliseconds wait) {
    for (auto& ended : gets_.run_for(wait)) {
      const auto found = fetches_.find(ended.id);
      if (found != fetches_.end()) found->second->ended(ended.outcome);
    }
    report();
  }

  Outcome copy(int old, const PatchPiece& piece) {
    const std::uint64_t end = piece.offset + piece.length;
    while (at_ < end) {
      request_more();
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(end - at_, COPY_PIECE));
      auto from = static_cast<off_t>(piece.old_offset + (at_ - piece.offset));
      // The kernel copies between the files without passing the bytes through here;
      // where it cannot (another file system kind), they are read and written.
      ssize_t moved =
          in_kernel_ ? ::copy_file_range(old, &from, part_.get(), nullptr, want, 0) : -1;
      if (moved < 0 && errno == EINTR) continue;
      if (moved < 0 && in_kernel_ && errno != EIO && errno != ENOSPC) in_kernel_ = false;
      if (moved < 0 && !in_kernel_) {
        moved = ::pread(old, copy_buffer_.get(), want, from);
        if (moved < 0 && errno == EINTR) continue;
        if (moved < 0) return system_failure("cannot read " + job_.old_file.string(), errno);
        if (moved > 0) {
          if (auto written =
                  append(std::string_view(copy_buffer_.get(), static_cast<std::size_t>(moved)));
              !written)
            return written;
          continue_after_move();
          continue;
        }
      }
      if (moved < 0)
        return system_failure("cannot write " + job_.part.string() + " (disk full?)", errno);
      if (moved == 0) {
        ::unlink(job_.part.c_str());  // the old file shrank: what it gave is suspect
        return Failure{ErrorCode::FileSystem,
                       job_.entry.path + " changed while it was being patched"};
      }
      at_ += static_cast<std::uint64_t>(moved);
      grown();
      continue_after_move();
    }
    return {};
  }

  // The ranges in flight move on while the old bytes are copied.
  void continue_after_move() { move_transfers(std::chrono::milliseconds(0)); }

  Outcome take_fetched(std::size_t i) {
    request_more();
    while (true) {
      const auto found = fetches_.find(i);
      if (found == fetches_.end()) {
        // Gaps start in file order as room frees up; with nothing under way there is
        // nothing to wait for.
        if (gets_.running() == 0)
          return Failure{ErrorCode::Internal, "a gap of the patch could not be asked for"};
        move_transfers(LOOP_WAIT);
        request_more();
        continue;
      }
      HeldBody& body = *found->second;
      if (body.done) {
        if (!body.ok)
          return Failure{ErrorCode::Unreachable,
                         "a part of " + job_.entry.path + " did not arrive: " + body.error};
        const std::string bytes = std::move(body.bytes);
        fetches_.erase(found);
        return append(bytes);
      }
      if (Outcome go_on = job_.reporter.checkpoint(); !go_on) return stopped(go_on);
      move_transfers(LOOP_WAIT);
      request_more();
    }
  }

  Outcome append(std::string_view bytes) {
    if (const std::error_code error = write_all(part_.get(), bytes))
      return system_failure("cannot write " + job_.part.string() + " (disk full?)", error);
    at_ += bytes.size();
    grown();
    report();
    return {};
  }

  void grown() {
    hasher_->grown_to(at_);
    if (at_ - written_back_ < WRITEBACK_PIECE) return;
    // Only a hint: where the file system cannot, the rename writes it all as before.
    ::sync_file_range(part_.get(), static_cast<off_t>(written_back_),
                      static_cast<off_t>(at_ - written_back_), SYNC_FILE_RANGE_WRITE);
    written_back_ = at_;
  }

  void report() {
    if (job_.progressed) job_.progressed(at_, gets_.received());
  }

  const PatchJob& job_;
  // The sinks of the ranges in flight; gets_ comes after, so it ends before them.
  std::map<ConcurrentGets::Id, std::unique_ptr<HeldBody>> fetches_;
  ConcurrentGets gets_;
  std::string file_address_ = file_address(job_.files_prefix, job_.entry.path, job_.entry.sha256);
  std::vector<PatchPiece> plan_;
  std::size_t next_request_ = 0;
  std::uint64_t at_ = 0;
  std::uint64_t written_back_ = 0;  // bytes of the side file sent to the disk
  UniqueFd part_;
  std::unique_ptr<GrowingFileHash> hasher_;
  std::unique_ptr<char[]> copy_buffer_;
  bool in_kernel_ = true;  // copy_file_range works between these files
};

}  // namespace

bool patchable(const FileEntry& entry) {
  return entry.size > 0 && entry.index_size > 0 && hex_digest(entry.index_sha256) &&
         hex_digest(entry.sha256);
}

std::string patch_index_address(std::string_view files_prefix, const FileEntry& entry) {
  return std::string(files_prefix) + "/" + server_paths::PATCH_INDEX_FOLDER + "/" +
         to_ascii_lower(entry.sha256);
}

Result<PatchOutcome> build_by_patch(const PatchJob& job) {
  if (!patchable(job.entry)) return Failure{ErrorCode::Internal, "no patch index is listed"};
  // Running out of memory in a patch costs the patch, not the download: the whole file
  // is fetched instead. What the run started (transfers, the hashing thread) has ended
  // with it by the time the failure is returned.
  try {
    PatchRun run(job);
    return run.run();
  } catch (const std::bad_alloc&) {
    return Failure{ErrorCode::Internal, "not enough memory for the patch"};
  } catch (const std::exception& error) {
    return Failure{ErrorCode::Internal, std::string("the patch broke off: ") + error.what()};
  }
}

}  // namespace ember
