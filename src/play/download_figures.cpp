/*
 * Turns one download's file count, byte count and elapsed time into a single log line. The
 * constructor fixes the start time, describe measures up to a given end, and log writes describe's
 * line with the end taken as now.
 */
#include "play/download_figures.h"

#include <algorithm>
#include <cstdio>

#include "store/launcher_log.h"

namespace ember {

DownloadFigures::DownloadFigures(std::uint64_t files, Clock::time_point started)
    : files_(files), started_(started) {}

std::string DownloadFigures::describe(std::string_view what, std::uint64_t received,
                                      Clock::time_point finished) const {
  const double seconds = std::chrono::duration<double>(finished - started_).count();
  // As the progress line does: no division by a moment too short to measure.
  const double speed = static_cast<double>(received) / std::max(seconds, 0.001);
  char figures[160];
  std::snprintf(figures, sizeof figures,
                "%llu files, %.1f MB (%llu bytes) in %.3f s, average %.1f MB/s",
                static_cast<unsigned long long>(files_), static_cast<double>(received) / 1e6,
                static_cast<unsigned long long>(received), seconds, speed / 1e6);
  return "downloaded " + std::string(what) + ": " + figures;
}

void DownloadFigures::log(std::string_view what, std::uint64_t received) const {
  log_line(describe(what, received));
}

}  // namespace ember
