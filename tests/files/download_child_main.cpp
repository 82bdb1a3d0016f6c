// A separate process that downloads one file, so a test can kill it with SIGKILL in
// the middle of the transfer. Arguments: base URL, target folder, list name, size,
// digest. Exit status 0 when the file is installed.

#include <cstdio>
#include <string>

#include "files/download_files.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s BASE_URL DIR PATH SIZE SHA256\n", argv[0]);
    return 2;
  }
  ember::ApiClient client = ember::make_client(argv[1]);
  client.files_prefix = "/client/files";
  const ember::FileEntry entry{argv[3], std::stoull(argv[4]), argv[5]};
  const ember::Outcome outcome =
      ember::download_files(client, argv[2], {entry}, ember::silent_reporter());
  if (!outcome) {
    std::fprintf(stderr, "%s\n", outcome.error().c_str());
    return 1;
  }
  return 0;
}
