#pragma once
// The figures of one download for the launcher's log: how many files, how many bytes
// came over the network (a patch's pieces and index, a retry's second attempt; not what
// side files or old copies already held), how long it took and the average speed.
// Taken around the download call, so the download itself knows nothing of the log.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace ember {

class DownloadFigures {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts the clock for a download of `files` files.
  explicit DownloadFigures(std::uint64_t files, Clock::time_point started = Clock::now());

  // "downloaded {what}: {files} files, {MB} MB ({bytes} bytes) in {s} s, average {MB/s}
  // MB/s", for `received` bytes over the network.
  std::string describe(std::string_view what, std::uint64_t received,
                       Clock::time_point finished = Clock::now()) const;

  // Writes describe() into the launcher's log.
  void log(std::string_view what, std::uint64_t received) const;

 private:
  std::uint64_t files_ = 0;
  Clock::time_point started_;
};

}  // namespace ember
