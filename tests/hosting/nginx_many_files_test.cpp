// Many files at once from nginx over TLS, as a player's launcher meets a real server:
// with HTTP/2 offered every request shares one connection; with HTTP/1.1 only they
// spread over a few kept-alive connections. Either way every file arrives whole, the
// record holds each, and nothing is asked for twice.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "byte_pattern.h"
#include "certificates.h"
#include "digest.h"
#include "files/check_files.h"
#include "files/download_files.h"
#include "files/launcher_state.h"
#include "latency_proxy.h"
#include "net/api_client.h"
#include "net/server_paths.h"
#include "nginx_process.h"
#include "status/shared_state.h"
#include "temp_dir.h"

namespace ember::test {
namespace {

struct ProtocolCase {
  const char* name;
  bool http2;
  const char* protocol;  // as nginx logs it
  std::uint64_t most_connections;
};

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

  CertificateAuthority authority("Emberfallow test authority");
  NginxOptions options;
  options.tls = authority.issue_server();
  options.http2 = protocol.http2;
  NginxProcess nginx(dir / "nginx", dir / "site", "127.0.0.1:9", options);
  ASSERT_TRUE(nginx.started()) << nginx.error_log();
  ASSERT_EQ(nginx.url().rfind("https://127.0.0.1:", 0), 0u);

  // Through a proxy without delay, which counts the connections the launcher opens.
  LatencyProxy counter(nginx.port(), std::chrono::microseconds(0));
  ASSERT_TRUE(counter.started());
  ClientOptions client_options;
  client_options.anchors = TrustAnchors{authority.certificate_pem(), ""};
  const ApiClient client = make_client(counter.url(true), client_options);

  auto missing = check_files(dir / "install", files, silent_reporter());
  ASSERT_TRUE(missing) << missing.error();
  ASSERT_EQ(missing->size(), files.size());
  const Outcome outcome = download_files(client, server_paths::GAME_FILES, dir / "install",
                                         *missing, silent_reporter());
  ASSERT_TRUE(outcome) << outcome.error() << "\n" << nginx.error_log();

  auto again = check_files(dir / "install", files, silent_reporter());
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
  const LauncherState state = load_state(dir / "install");
  EXPECT_EQ(state.size(), files.size());
  for (const FileEntry& entry : files) EXPECT_EQ(state.at(entry.path).sha256, entry.sha256);

  // One request per file, each whole, each over the protocol the server offered.
  std::map<std::string, int> asked;
  std::istringstream log(nginx.access_log());
  for (std::string line; std::getline(log, line);) {
    std::istringstream fields(line);
    std::string method, uri, status, range, bytes, used;
    fields >> method >> uri >> status >> range >> bytes >> used;
    if (uri.rfind("/client/files/", 0) != 0) continue;  // the helper's own check that nginx is up
    ++asked[uri.substr(0, uri.find('?'))];
    EXPECT_EQ(status, "200") << line;
    EXPECT_EQ(used, protocol.protocol) << line;
  }
  EXPECT_EQ(asked.size(), files.size());
  for (const auto& [uri, count] : asked) EXPECT_EQ(count, 1) << uri;
  EXPECT_LE(counter.connections_accepted(), protocol.most_connections);
}

INSTANTIATE_TEST_SUITE_P(Protocols, NginxManyFiles,
                         testing::Values(ProtocolCase{"Http2", true, "HTTP/2.0", 1},
                                         ProtocolCase{"Http11", false, "HTTP/1.1", 6}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace ember::test
