#pragma once
// Hashes a file on a second thread while it is being written. A download then needs
// no second read of the finished file, and the hashing overlaps with the transfer
// instead of following it. It reads through a descriptor of the writer's own file, not
// by the name: whatever is put under the name meanwhile (a FIFO, another file) is not
// what it hashes, and it cannot be held waiting on it.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/unique_fd.h"

namespace ember {

class GrowingFileHash {
 public:
  // Starts hashing the file open at `file` (readable: a duplicate of the writer's
  // descriptor does) from its first byte. Never throws: when no thread can be started
  // or `file` is not valid, finish() gives nothing and the caller hashes the file itself.
  explicit GrowingFileHash(UniqueFd file);
  ~GrowingFileHash();  // stops the thread without waiting for the rest
  GrowingFileHash(const GrowingFileHash&) = delete;
  GrowingFileHash& operator=(const GrowingFileHash&) = delete;

  // The file now holds at least `length` bytes.
  void grown_to(std::uint64_t length);
  // Waits until exactly `length` bytes are hashed and returns the digest, or nothing
  // when the file could not be read that far.
  std::optional<std::string> finish(std::uint64_t length);

 private:
  void run();

  UniqueFd file_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t available_ = 0;  // bytes the writer has put in the file
  std::uint64_t announced_ = 0;  // available_ when the thread was last woken
  bool finishing_ = false;       // no more bytes will come
  // The result is not wanted; also read between pieces, so a long side file kept from
  // an earlier attempt is not hashed to its end first.
  std::atomic<bool> stopping_ = false;
  bool failed_ = false;
  std::string digest_;  // set when the thread is done
  bool done_ = false;
  std::thread thread_;
};

}  // namespace ember
