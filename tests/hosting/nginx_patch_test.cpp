// A patch of a large file from nginx over TLS, as a player meets a real server: the
// index and the changed stretches come as Range requests (many in flight, over one
// HTTP/2 connection where it is offered), nginx answers them with its own 206s, and
// the new file is rebuilt from the old one without the whole file ever being asked for.

#include <gtest/gtest.h>

#include <string>

#include "byte_pattern.h"
#include "digest.h"
#include "files/download/download_files.h"
#include "files/patch/patch_file.h"
#include "files/patch/patch_index.h"
#include "files/state/launcher_state.h"
#include "net/api_client.h"
#include "net/server_paths.h"
#include "progress/shared_state.h"
#include "temp_dir.h"
#include "tls_nginx.h"

namespace ember::test {
namespace {

constexpr const char* PACK = "data/pack.bin";
constexpr std::size_t PACK_SIZE = (12u << 20) + 4321;
constexpr int REPLACED_REGIONS = 24;
constexpr std::size_t REGION = 5000;
constexpr std::size_t INSERTED = 100 * 1024;

class NginxPatch : public testing::TestWithParam<ProtocolCase> {};

TEST_P(NginxPatch, RebuildsTheFileFromRangesAndTheOldCopy) {
  const ProtocolCase& protocol = GetParam();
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

  TlsNginx server(dir / "nginx", dir / "site", protocol.http2);
  ASSERT_TRUE(server.started()) << server.nginx().error_log();
  const ApiClient client = server.client();

  const Outcome outcome =
      download_files(client, server_paths::GAME_FILES, dir / "install", {entry}, silent_reporter());
  ASSERT_TRUE(outcome) << outcome.error() << "\n" << server.nginx().error_log();
  EXPECT_TRUE(read_file(dir / "install" / PACK) == fresh) << "the pack is not the new one";
  EXPECT_EQ(load_state(dir / "install").at(PACK).sha256, entry.sha256);

  // The index whole, then only ranges of the pack, each a 206 over the offered protocol,
  // and together about the changed bytes rounded out to whole blocks.
  int index_requests = 0;
  int range_requests = 0;
  std::uint64_t range_bytes = 0;
  for (const LoggedRequest& request : file_requests(server.nginx().access_log())) {
    EXPECT_EQ(request.protocol, protocol.protocol) << request.uri;
    if (request.uri.find(std::string("/") + server_paths::PATCH_INDEX_FOLDER + "/") !=
        std::string::npos) {
      ++index_requests;
      EXPECT_EQ(request.status, "200") << request.uri;
      continue;
    }
    ++range_requests;
    EXPECT_EQ(request.status, "206") << "the whole pack was asked for: " << request.range;
    range_bytes += std::stoull(request.bytes);
  }
  EXPECT_EQ(index_requests, 1);
  EXPECT_GT(range_requests, 1);
  EXPECT_LE(range_bytes, 2 * changed + 2 * PATCH_BLOCK * (REPLACED_REGIONS + 1));
  EXPECT_LE(server.connections(), protocol.most_connections);
}

INSTANTIATE_TEST_SUITE_P(Protocols, NginxPatch, both_protocols(), protocol_name);

}  // namespace
}  // namespace ember::test
