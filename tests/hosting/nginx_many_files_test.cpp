// Many files at once from nginx over TLS, as a player's launcher meets a real server:
// with HTTP/2 offered every request shares one connection; with HTTP/1.1 only they
// spread over a few kept-alive connections. Either way every file arrives whole, the
// record holds each, and nothing is asked for twice.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "byte_pattern.h"
#include "digest.h"
#include "files/download/download_files.h"
#include "files/state/launcher_state.h"
#include "files/verify/check_files.h"
#include "net/api_client.h"
#include "net/server_paths.h"
#include "progress/shared_state.h"
#include "temp_dir.h"
#include "tls_nginx.h"

namespace ember::test {
namespace {

class NginxManyFiles : public testing::TestWithParam<ProtocolCase> {};

TEST_P(NginxManyFiles, EveryFileArrivesOnceAndIsRecorded) {
  const ProtocolCase& protocol = GetParam();
  TempDir dir;
  std::vector<FileEntry> files;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "data/" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".bin";
    // Mostly small files, a few larger than the hashing threshold.
    const std::size_t size = i % 50 == 0 ? (2u << 20) + i : 512 + (i * 37) % 9000;
    const std::string content = patterned(size, i + 1);
    std::filesystem::create_directories((dir / "site/client/files" / name).parent_path());
    write_file(dir / "site/client/files" / name, content);
    files.push_back(FileEntry{name, content.size(), sha256_hex(content)});
  }

  TlsNginx server(dir / "nginx", dir / "site", protocol.http2);
  ASSERT_TRUE(server.started()) << server.nginx().error_log();
  ASSERT_EQ(server.nginx().url().rfind("https://127.0.0.1:", 0), 0u);
  const ApiClient client = server.client();

  auto missing = check_files(dir / "install", files, silent_reporter());
  ASSERT_TRUE(missing) << missing.error();
  ASSERT_EQ(missing->size(), files.size());
  const Outcome outcome = download_files(client, server_paths::GAME_FILES, dir / "install",
                                         *missing, silent_reporter());
  ASSERT_TRUE(outcome) << outcome.error() << "\n" << server.nginx().error_log();

  auto again = check_files(dir / "install", files, silent_reporter());
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
  const LauncherState state = load_state(dir / "install");
  EXPECT_EQ(state.size(), files.size());
  for (const FileEntry& entry : files) EXPECT_EQ(state.at(entry.path).sha256, entry.sha256);

  // One request per file, each whole, each over the protocol the server offered.
  std::map<std::string, int> asked;
  for (const LoggedRequest& request : file_requests(server.nginx().access_log())) {
    ++asked[request.uri.substr(0, request.uri.find('?'))];
    EXPECT_EQ(request.status, "200") << request.uri;
    EXPECT_EQ(request.protocol, protocol.protocol) << request.uri;
  }
  EXPECT_EQ(asked.size(), files.size());
  for (const auto& [uri, count] : asked) EXPECT_EQ(count, 1) << uri;
  EXPECT_LE(server.connections(), protocol.most_connections);
}

INSTANTIATE_TEST_SUITE_P(Protocols, NginxManyFiles, both_protocols(), protocol_name);

}  // namespace
}  // namespace ember::test
