#include "files/verify/parallel_hashes.h"

#include <memory>
#include <utility>

#include "base/system_error_text.h"
#include "files/verify/sha256.h"

namespace ember {

unsigned hashing_threads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

ParallelHashes::ParallelHashes(unsigned threads, KeepGoing keep_going)
    : wanted_threads_(threads == 0 ? 1 : threads), keep_going_(std::move(keep_going)) {}

ParallelHashes::~ParallelHashes() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

std::size_t ParallelHashes::add(std::filesystem::path path) {
  std::size_t ticket = 0;
  {
    std::lock_guard lock(mutex_);
    ticket = first_ + jobs_.size();
    jobs_.push_back(Job{std::move(path)});
  }
  if (!started_) start_workers();
  queued_.notify_one();
  return ticket;
}

void ParallelHashes::start_workers() {
  started_ = true;
  for (unsigned i = 0; i < wanted_threads_; ++i) {
    try {
      std::lock_guard lock(mutex_);
      workers_.emplace_back([this] { work(); });
      ++live_workers_;
    } catch (...) {
      break;  // fewer workers; with none at all, take() hashes by itself
    }
  }
}

Result<std::string> ParallelHashes::take(std::size_t ticket) {
  std::unique_lock lock(mutex_);
  if (ticket < first_ || ticket >= first_ + jobs_.size())
    return Failure{ErrorCode::Internal, "no such file was queued"};
  Job& job = jobs_[ticket - first_];
  if (live_workers_ == 0 && !job.started) {
    // No worker runs (none could be started): the caller's own thread does the work.
    job.started = true;
    const std::filesystem::path path = job.path;
    lock.unlock();
    auto result = with_error_text(sha256_file(path, keep_going_));
    lock.lock();
    job.result = std::move(result);
    job.done = true;
  }
  finished_.wait(lock, [&] { return job.done || (live_workers_ == 0 && !job.started); });
  if (!job.done) {
    lock.unlock();
    return take(ticket);  // the last worker ended before it came to this file
  }
  Result<std::string> result = std::move(job.result);
  // Taken in order, so everything up to here is finished with.
  while (!jobs_.empty() && first_ <= ticket && jobs_.front().done) {
    jobs_.pop_front();
    ++first_;
  }
  return result;
}

void ParallelHashes::work() {
  // Runs on its own thread: nothing may escape it.
  try {
    Sha256 hash;
    const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(HASH_BUFFER);
    std::unique_lock lock(mutex_);
    for (;;) {
      queued_.wait(lock, [&] {
        if (stopping_) return true;
        if (next_ < first_) next_ = first_;
        while (next_ < first_ + jobs_.size() && jobs_[next_ - first_].started) ++next_;
        return next_ < first_ + jobs_.size();
      });
      if (stopping_) break;
      // Stays in place: take() removes only finished jobs.
      Job& job = jobs_[next_ - first_];
      job.started = true;
      ++next_;
      const std::filesystem::path path = job.path;
      lock.unlock();
      Result<std::string> result = std::string();
      try {
        result = with_error_text(sha256_file(
            path, hash, std::span<unsigned char>(buffer.get(), HASH_BUFFER), keep_going_));
      } catch (const std::exception& error) {
        result = Failure{ErrorCode::Internal, error.what()};  // out of memory
      }
      lock.lock();
      job.result = std::move(result);
      job.done = true;
      finished_.notify_all();
    }
  } catch (...) {
    // Out of memory before any file: the others, or take() itself, do the work.
  }
  std::lock_guard lock(mutex_);
  --live_workers_;
  finished_.notify_all();
}

}  // namespace ember
