#pragma once
// Resumable download of listed files into a target folder: each file arrives in a
// "{}.part" side file, continued with a range request after an interruption, and is
// moved into place only when its size and digest match the list. Many files are under
// way at once (one HTTP/2 connection, or a few HTTP/1.1 ones), started in list order.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "base/result.h"
#include "files/verify/check_files.h"
#include "net/api_client.h"
#include "progress/shared_state.h"

namespace ember {

// Seams for tests; the defaults are the real clock and the real wait.
struct DownloadSeams {
  std::function<void(std::chrono::seconds)> sleep;               // wait between attempts
  std::function<std::chrono::steady_clock::time_point()> clock;  // progress, speed, saves
  // Least time on `clock` between two saves of the record after a finished file.
  std::chrono::steady_clock::duration save_interval = std::chrono::seconds(1);
  // Most files under way at once; 0 leaves it to what the connection offers.
  std::size_t most_in_flight = 0;
};

// Fetches each entry from files_prefix + "/" + its list path. Reports
// Phase::Downloading, with the cause of a failed attempt that will be tried again.
// Saves the record after a finished file once `save_interval` has passed since the last
// save, and always before returning. A file that fails four times ends the call with
// its sentence: nothing new starts, and the transfers under way stop with their side
// files kept. So does the reporter's checkpoint, asked on every turn of the loop and
// before each patch. `received`, when given, gets the bytes that came over the network
// (a patch's index and pieces, every attempt's body), however the call ends.
Outcome download_files(const ApiClient& client, std::string_view files_prefix,
                       const std::filesystem::path& dir, const EntryRefs& entries,
                       const Reporter& reporter, const DownloadSeams& seams = {},
                       std::uint64_t* received = nullptr);

}  // namespace ember
