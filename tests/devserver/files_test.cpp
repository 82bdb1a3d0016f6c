// Files served by the real server process: byte ranges, the ignored v query, and
// request paths that try to leave the served folders.

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "running_devserver.h"
#include "temp_dir.h"

namespace ember::test {
namespace {

// Builds a game folder with a ten-byte file and an empty one, and a runtime folder. A secret file
// sits outside both, and a symlink inside game points to it. One server serving both folders is
// started for each test.
class DevserverFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir / "game" / "data");
    std::filesystem::create_directories(dir / "runtime");
    write_file(dir / "game" / "data" / "digits.bin", "0123456789");
    write_file(dir / "game" / "empty.bin", "");
    write_file(dir / "runtime" / "dxvk.conf", "d3d9.maxFrameRate = 60\n");
    write_file(dir / "secret.txt", "outside the served folders");
    // The link lets the path test check that a symlink inside the served folder is answered 404
    // rather than followed to the file outside.
    std::filesystem::create_symlink(dir / "secret.txt", dir / "game" / "link.txt");
    server = std::make_unique<RunningDevserver>(
        dir / "server.log",
        std::vector<std::string>{"--data", (dir / "data").string(), "--game",
                                 (dir / "game").string(), "--runtime", (dir / "runtime").string()});
    ASSERT_TRUE(server->started()) << server->log();
  }

  // A Range header is sent only when range is non-empty, so the default makes a plain GET.
  httplib::Result get(const std::string& path, const std::string& range = "") {
    httplib::Client client(server->url());
    httplib::Headers headers;
    if (!range.empty()) headers.emplace("Range", range);
    return client.Get(path, headers);
  }

  TempDir dir;
  std::unique_ptr<RunningDevserver> server;
};

TEST_F(DevserverFiles, RangesAnswer206Or416) {
  struct Case {
    std::string range;
    int status;
    std::string body;           // for 200 and 206
    std::string content_range;  // expected header, empty when none
  };
  const Case cases[] = {
      {"", 200, "0123456789", ""},
      {"bytes=4-", 206, "456789", "bytes 4-9/10"},
      {"bytes=2-4", 206, "234", "bytes 2-4/10"},
      {"bytes=7-100", 206, "789", "bytes 7-9/10"},
      {"bytes=-3", 206, "789", "bytes 7-9/10"},
      {"bytes=9-", 206, "9", "bytes 9-9/10"},
      {"bytes=10-", 416, "", "bytes */10"},
      {"bytes=99-", 416, "", "bytes */10"},
      {"bytes=0-1,4-5", 200, "0123456789", ""},  // several ranges: the whole file
      // The HTTP library refuses headers it cannot read before any handler runs.
      {"bytes=5-2", 416, "", ""},
      {"bytes=abc-", 416, "", ""},
      {"items=1-", 416, "", ""},
  };
  for (const auto& c : cases) {
    // The v query holds an arbitrary value and does not change which bytes are served.
    auto result = get("/client/files/data/digits.bin?v=0123456789abcdef", c.range);
    ASSERT_TRUE(result) << c.range;
    EXPECT_EQ(result->status, c.status) << c.range;
    EXPECT_EQ(result->get_header_value("Content-Range"), c.content_range) << c.range;
    // A 416 answer carries a JSON error body, so the case's body field is not compared.
    if (c.status == 416) {
      auto answer = nlohmann::json::parse(result->body, nullptr, false);
      EXPECT_TRUE(answer.is_object() && answer["error"].is_string()) << result->body;
    } else {
      EXPECT_EQ(result->body, c.body) << c.range;
    }
  }
}

TEST_F(DevserverFiles, EmptyFileAndRuntimeFiles) {
  auto empty = get("/client/files/empty.bin?v=e3b0c44298fc1c14");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status, 200);
  EXPECT_EQ(empty->body, "");
  // A file of zero bytes has no byte 0, so even bytes=0- starts past the end and answers 416.
  auto past_empty = get("/client/files/empty.bin", "bytes=0-");
  ASSERT_TRUE(past_empty);
  EXPECT_EQ(past_empty->status, 416);

  auto conf = get("/client/runtime/linux/files/dxvk.conf?v=1");
  ASSERT_TRUE(conf);
  EXPECT_EQ(conf->status, 200);
  EXPECT_EQ(conf->body, "d3d9.maxFrameRate = 60\n");
  // The runtime's files are not reachable under the game's prefix, nor the reverse.
  EXPECT_EQ(get("/client/files/dxvk.conf")->status, 404);
  // Each prefix maps only to its own folder, so a path that exists only under the other prefix
  // answers 404.
  EXPECT_EQ(get("/client/runtime/linux/files/data/digits.bin")->status, 404);
}

TEST_F(DevserverFiles, PathsThatLeaveTheFolderAreRefused) {
  // Dot segments, percent-encoded dots and slashes, a double slash, a symlink, and bare folder
  // names must each answer 404 with a JSON error and none of the secret text.
  const char* paths[] = {
      "/client/files/../secret.txt",
      "/client/files/data/../../secret.txt",
      "/client/files/%2e%2e/secret.txt",
      "/client/files/data%2f..%2f..%2fsecret.txt",
      "/client/files//etc/passwd",
      "/client/files/link.txt",
      "/client/files/data",
      "/client/files/data/",
      "/client/runtime/linux/files/../../files/data/digits.bin",
  };
  for (const char* path : paths) {
    httplib::Client client(server->url());
    // Sent exactly as written: no client-side normalisation of "..".
    httplib::Request request;
    request.method = "GET";
    request.path = path;
    // send keeps request.path as set, so the dot segments and encodings reach the server
    // unchanged.
    auto result = client.send(request);
    ASSERT_TRUE(result) << path;
    EXPECT_EQ(result->status, 404) << path;
    EXPECT_EQ(result->body.find("outside the served"), std::string::npos) << path;
    auto answer = nlohmann::json::parse(result->body, nullptr, false);
    EXPECT_TRUE(answer.is_object() && answer["error"].is_string()) << path << ": " << result->body;
  }
}

TEST_F(DevserverFiles, EveryRequestLeavesOneLogLine) {
  ASSERT_TRUE(get("/api/status"));
  ASSERT_TRUE(get("/client/files/data/digits.bin?v=1", "bytes=4-"));
  ASSERT_TRUE(get("/no/such/thing"));
  // The log is read after stop, once the process has exited.
  EXPECT_EQ(server->stop(), 0);
  std::string log = server->log();
  EXPECT_NE(log.find("\"GET /api/status\" 200"), std::string::npos) << log;
  // A log line quotes the method and target, then gives the status. The ranged request also logs a
  // body size of 6 (bytes 4 through 9) and its Range value.
  EXPECT_NE(log.find("\"GET /client/files/data/digits.bin?v=1\" 206 6 range=bytes=4-"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\"GET /no/such/thing\" 404"), std::string::npos) << log;
}

}  // namespace
}  // namespace ember::test
