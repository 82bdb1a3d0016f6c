/*
 * Hashes a file on a worker thread while another thread writes it. The constructor starts run(),
 * grown_to() records how far the writer has got, and finish() gives the final length and blocks
 * until run() sets done_; the destructor sets stopping_ and joins. Every length and flag between
 * the two threads is guarded by mutex_ and signalled on changed_.
 */
#include "files/download/growing_file_hash.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "files/verify/sha256.h"

namespace ember {
namespace {

// Both the largest single read and the growth needed before grown_to() wakes the thread.
constexpr std::size_t READ_PIECE = 1 << 20;

}  // namespace

GrowingFileHash::GrowingFileHash(UniqueFd file) : file_(std::move(file)) {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // With no thread, done_ is set here so finish() returns nothing at once instead of waiting.
    failed_ = true;
    done_ = true;
  }
}

GrowingFileHash::~GrowingFileHash() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void GrowingFileHash::grown_to(std::uint64_t length) {
  {
    std::lock_guard lock(mutex_);
    if (length <= available_) return;
    available_ = length;
    // The writer grows the file in small pieces (curl hands over 16 KiB at a time);
    // waking the thread for each would cost more in switches than the hashing.
    if (length - announced_ < READ_PIECE) return;
    announced_ = length;
  }
  changed_.notify_all();
}

std::optional<std::string> GrowingFileHash::finish(std::uint64_t length) {
  std::unique_lock lock(mutex_);
  // For example, grown_to(5 MB) then finish(4 MB): the bytes already hashed are not this file.
  if (length < available_) failed_ = true;  // the file is not what was fed so far
  available_ = length;
  finishing_ = true;
  changed_.notify_all();
  changed_.wait(lock, [this] { return done_; });
  if (failed_) return std::nullopt;
  return digest_;
}

void GrowingFileHash::run() {
  // Runs on its own thread: nothing may escape it.
  bool ok = true;
  std::string digest;
  try {
    ok = file_.valid();
    const auto buffer = std::make_unique_for_overwrite<char[]>(READ_PIECE);
    Sha256 hash;
    std::uint64_t hashed = 0;
    while (ok) {
      std::uint64_t target = 0;
      bool last = false;
      {
        std::unique_lock lock(mutex_);
        // finishing_ also wakes it when nothing new arrived, so a final length already hashed
        // still ends.
        changed_.wait(lock, [&] { return stopping_ || finishing_ || available_ > hashed; });
        if (stopping_) {
          ok = false;
          break;
        }
        target = available_;
        last = finishing_;
      }
      while (ok && hashed < target) {
        if (stopping_) {
          ok = false;
          break;
        }
        const std::uint64_t left = target - hashed;
        const std::size_t want = left < READ_PIECE ? static_cast<std::size_t>(left) : READ_PIECE;
        const ssize_t got = ::pread(file_.get(), buffer.get(), want, static_cast<off_t>(hashed));
        // A zero-byte read means the file is shorter than announced, which fails rather than
        // loops.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
          ok = false;
          break;
        }
        hash.update(buffer.get(), static_cast<std::size_t>(got));
        hashed += static_cast<std::uint64_t>(got);
      }
      // Without `last`, it waits again for more length or for finish().
      if (ok && last && hashed == target) {
        digest = hash.finish_hex();
        break;
      }
    }
  } catch (...) {
    ok = false;
  }
  {
    std::lock_guard lock(mutex_);
    if (!ok) failed_ = true;
    digest_ = std::move(digest);
    done_ = true;
  }
  changed_.notify_all();
}

}  // namespace ember
