// A patch of a large file from nginx over TLS, as a player meets a real server: the
// index and the changed stretches come as Range requests (many in flight, over one
// HTTP/2 connection where it is offered), nginx answers them with its own 206s, and
// the new file is rebuilt from the old one without the whole file ever being asked for.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "byte_pattern.h"
#include "certificates.h"
#include "digest.h"
#include "files/download_files.h"
#include "files/launcher_state.h"
#include "files/patch_file.h"
#include "files/patch_index.h"
#include "latency_proxy.h"
#include "net/api_client.h"
#include "net/server_paths.h"
#include "nginx_process.h"
#include "status/shared_state.h"
#include "temp_dir.h"

namespace ember::test {
namespace {

constexpr const char* PACK = "data/pack.bin";
constexpr std::size_t PACK_SIZE = (12u << 20) + 4321;
constexpr int REPLACED_REGIONS = 24;
constexpr std::size_t REGION = 5000;
constexpr std::size_t INSERTED = 100 * 1024;

struct PatchProtocolCase {
  const char* name;
  bool http2;
  const char* protocol;  // as nginx logs it
  std::uint64_t most_connections;
};

class NginxPatch : public testing::TestWithParam<PatchProtocolCase> {};

TEST_P(NginxPatch, RebuildsTheFileFromRangesAndTheOldCopy) {
  const PatchProtocolCase& protocol = GetParam();
  TempDir dir;
  // The new pack, and the player's old copy: regions spread over it replaced, and the
  // bytes the new one inserted in the middle missing.
  const std::string fresh = patterned(PACK_SIZE, 1);
  std::string stale = fresh;
  for (int i = 0; i < REPLACED_REGIONS; ++i)
    stale.replace(PACK_SIZE / REPLACED_REGIONS * i + 777, REGION, patterned(REGION, 100 + i));
  stale.erase(PACK_SIZE / 2 + 3, INSERTED);
  const std::size_t changed = REPLACED_REGIONS * REGION + INSERTED;

  const auto served = dir / "site/client/files";
  std::filesystem::create_directories(served / "data");
  std::filesystem::create_directories(served / server_paths::PATCH_INDEX_FOLDER);
  write_file(served / PACK, fresh);
  auto index = build_patch_index(served / PACK);
  ASSERT_TRUE(index) << index.error();
  const FileEntry entry{PACK, fresh.size(), sha256_hex(fresh), index->size(), sha256_hex(*index)};
  write_file(served / server_paths::PATCH_INDEX_FOLDER / entry.sha256, *index);
  std::filesystem::create_directories(dir / "install/data");
  write_file(dir / "install" / PACK, stale);

  CertificateAuthority authority("Emberfallow test authority");
  NginxOptions options;
  options.tls = authority.issue_server();
  options.http2 = protocol.http2;
  NginxProcess nginx(dir / "nginx", dir / "site", "127.0.0.1:9", options);
  ASSERT_TRUE(nginx.started()) << nginx.error_log();
  LatencyProxy counter(nginx.port(), std::chrono::microseconds(0));
  ASSERT_TRUE(counter.started());
  ClientOptions client_options;
  client_options.anchors = TrustAnchors{authority.certificate_pem(), ""};
  const ApiClient client = make_client(counter.url(true), client_options);

  const Outcome outcome =
      download_files(client, server_paths::GAME_FILES, dir / "install", {entry}, silent_reporter());
  ASSERT_TRUE(outcome) << outcome.error() << "\n" << nginx.error_log();
  EXPECT_TRUE(read_file(dir / "install" / PACK) == fresh) << "the pack is not the new one";
  EXPECT_EQ(load_state(dir / "install").at(PACK).sha256, entry.sha256);

  // The index whole, then only ranges of the pack, each a 206 over the offered protocol,
  // and together about the changed bytes rounded out to whole blocks.
  int index_requests = 0;
  int range_requests = 0;
  std::uint64_t range_bytes = 0;
  std::istringstream log(nginx.access_log());
  for (std::string line; std::getline(log, line);) {
    std::istringstream fields(line);
    std::string method, uri, status, range, bytes, used;
    fields >> method >> uri >> status >> range >> bytes >> used;
    if (uri.rfind("/client/files/", 0) != 0) continue;  // the helper's own check that nginx is up
    EXPECT_EQ(used, protocol.protocol) << line;
    if (uri.find("/.patch-index/") != std::string::npos) {
      ++index_requests;
      EXPECT_EQ(status, "200") << line;
      continue;
    }
    ++range_requests;
    EXPECT_EQ(status, "206") << "the whole pack was asked for: " << line;
    range_bytes += std::stoull(bytes);
  }
  EXPECT_EQ(index_requests, 1);
  EXPECT_GT(range_requests, 1);
  EXPECT_LE(range_bytes, 2 * changed + 2 * PATCH_BLOCK * (REPLACED_REGIONS + 1));
  EXPECT_LE(counter.connections_accepted(), protocol.most_connections);
}

INSTANTIATE_TEST_SUITE_P(Protocols, NginxPatch,
                         testing::Values(PatchProtocolCase{"Http2", true, "HTTP/2.0", 1},
                                         PatchProtocolCase{"Http11", false, "HTTP/1.1", 6}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace ember::test
