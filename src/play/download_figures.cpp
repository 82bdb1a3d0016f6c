#include "play/download_figures.h"

#include <algorithm>
#include <cstdio>

#include "files/free_space.h"
#include "store/launcher_log.h"

namespace ember {

DownloadFigures::DownloadFigures(const std::filesystem::path& dir, const EntryRefs& entries,
                                 Clock::time_point started)
    : files_(entries.size()), bytes_(bytes_still_missing(dir, entries)), started_(started) {}

std::string DownloadFigures::describe(std::string_view what, Clock::time_point finished) const {
  const double seconds = std::chrono::duration<double>(finished - started_).count();
  // As the progress line does: no division by a moment too short to measure.
  const double speed = static_cast<double>(bytes_) / std::max(seconds, 0.001);
  char figures[160];
  std::snprintf(figures, sizeof figures,
                "%llu files, %.1f MB (%llu bytes) in %.3f s, average %.1f MB/s",
                static_cast<unsigned long long>(files_), static_cast<double>(bytes_) / 1e6,
                static_cast<unsigned long long>(bytes_), seconds, speed / 1e6);
  return "downloaded " + std::string(what) + ": " + figures;
}

void DownloadFigures::log(std::string_view what) const { log_line(describe(what)); }

}  // namespace ember
