#pragma once
// Hashes files on worker threads, one per core, while the caller takes the digests
// in the order it asked for them. A first verification of a large installation is
// bound by SHA-256; with this it uses every core instead of one, and whoever takes
// the results still sees them one after the other in list order.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "files/verify/sha256.h"

namespace ember {

class ParallelHashes {
 public:
  // At most `threads` workers, started with the first file; none while no file is
  // asked for, so a verification that trusts its record starts no thread at all.
  // `keep_going` (when given) is asked between reads, from any of the threads: once it
  // says no, the files under way end with operation_canceled.
  explicit ParallelHashes(unsigned threads, KeepGoing keep_going = {});
  // Stops the workers; files not yet started are not read.
  ~ParallelHashes();
  ParallelHashes(const ParallelHashes&) = delete;
  ParallelHashes& operator=(const ParallelHashes&) = delete;

  // Queues a file and returns its ticket; tickets count up from 0.
  std::size_t add(std::filesystem::path path);
  // Waits for that file's digest, or the system's error text. Each ticket is taken
  // once, in the order they were given.
  Result<std::string> take(std::size_t ticket);

 private:
  struct Job {
    std::filesystem::path path;
    bool started = false;
    bool done = false;
    Result<std::string> result = std::string();
  };

  void start_workers();
  void work();

  unsigned wanted_threads_;
  KeepGoing keep_going_;
  std::mutex mutex_;
  std::condition_variable queued_;    // a job was added, or stopping
  std::condition_variable finished_;  // a job is done
  std::deque<Job> jobs_;              // from ticket first_ on; a deque keeps them in place
  std::size_t first_ = 0;             // ticket of jobs_.front()
  std::size_t next_ = 0;              // first job no worker has taken yet, as a ticket
  bool stopping_ = false;
  bool started_ = false;
  unsigned live_workers_ = 0;  // workers still running
  std::vector<std::thread> workers_;
};

// Worker threads for hashing: the machine's cores, at least one.
unsigned hashing_threads();

}  // namespace ember
