#pragma once
// The figures of one download for the launcher's log: how many files, how many bytes
// had still to come (what side files already held is not fetched again), how long it
// took and the average speed. Taken around the download call, so the download itself
// knows nothing of the log.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "files/check_files.h"

namespace ember {

class DownloadFigures {
 public:
  using Clock = std::chrono::steady_clock;

  // Counts what is still to come and starts the clock.
  DownloadFigures(const std::filesystem::path& dir, const EntryRefs& entries,
                  Clock::time_point started = Clock::now());

  // "downloaded {what}: {files} files, {MB} MB ({bytes} bytes) in {s} s, average {MB/s}
  // MB/s"
  std::string describe(std::string_view what, Clock::time_point finished = Clock::now()) const;

  // Writes describe() into the launcher's log.
  void log(std::string_view what) const;

 private:
  std::uint64_t files_ = 0;
  std::uint64_t bytes_ = 0;
  Clock::time_point started_;
};

}  // namespace ember
