#pragma once
// Resumable download of listed files into a target folder: each file arrives in a
// "{}.part" side file, continued with a range request after an interruption, and is
// moved into place only when its size and digest match the list.

#include <chrono>
#include <filesystem>
#include <functional>

#include "files/check_files.h"
#include "net/api_client.h"
#include "status/result.h"
#include "status/shared_state.h"

namespace ember {

// Seams for tests; the defaults are the real clock and the real wait.
struct DownloadSeams {
  std::function<void(std::chrono::seconds)> sleep;               // wait between attempts
  std::function<std::chrono::steady_clock::time_point()> clock;  // progress and speed
};

// Reports Phase::Downloading; saves the record after every finished file.
Outcome download_files(const ApiClient& client, const std::filesystem::path& dir,
                       const EntryRefs& entries, const Reporter& reporter,
                       const DownloadSeams& seams = {});

}  // namespace ember
