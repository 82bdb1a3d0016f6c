// A separate process that downloads files, so a test can kill it with SIGKILL in the
// middle of a transfer. Arguments: base URL, target folder, the least milliseconds
// between two saves of the record, then list name, size and digest of each file; a
// size written "SIZE:INDEX_SIZE:INDEX_SHA256" lists a patch index for the file too.
// Exit status 0 when every file is installed.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "files/download/download_files.h"

int main(int argc, char** argv) {
  if (argc < 7 || (argc - 4) % 3 != 0) {
    std::fprintf(stderr, "usage: %s BASE_URL DIR SAVE_INTERVAL_MS (PATH SIZE SHA256)...\n",
                 argv[0]);
    return 2;
  }
  const ember::ApiClient client = ember::make_client(argv[1]);
  std::vector<std::unique_ptr<ember::FileEntry>> files;
  ember::EntryRefs entries;
  for (int i = 4; i + 2 < argc; i += 3) {
    const std::string size = argv[i + 1];
    files.push_back(std::make_unique<ember::FileEntry>(
        ember::FileEntry{argv[i], std::stoull(size), argv[i + 2]}));
    if (const auto colon = size.find(':'); colon != std::string::npos) {
      const auto second = size.find(':', colon + 1);
      files.back()->index_size = std::stoull(size.substr(colon + 1, second - colon - 1));
      files.back()->index_sha256 = size.substr(second + 1);
    }
    entries.emplace_back(*files.back());
  }
  ember::DownloadSeams seams;
  seams.save_interval = std::chrono::milliseconds(std::stoll(argv[3]));
  const ember::Outcome outcome = ember::download_files(client, "/client/files", argv[2], entries,
                                                       ember::silent_reporter(), seams);
  if (!outcome) {
    std::fprintf(stderr, "%s\n", outcome.error().c_str());
    return 1;
  }
  return 0;
}
