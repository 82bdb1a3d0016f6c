/*
 * Tests for fetch_manifest against a local HTTP server. Each case registers one route that answers
 * a fixed status and body, starts the server, and fetches with a client built from the server's
 * URL. The checks cover the parsed Manifest, the error sentence, the ErrorCode, and the HTTP
 * status kept in failure(). Table-driven suites cover bodies that cannot be read, and show that
 * the list name passed in is the one the sentences use.
 */
#include <string>

#include <gtest/gtest.h>

#include "files/list/fetch_manifest.h"
#include "loopback_server.h"

namespace ember {
namespace {

using test::LoopbackServer;

class FetchManifest : public testing::Test {
 protected:
  // Serves one answer at "/client/manifest.json".
  Result<Manifest> fetch_answer(int status, const std::string& body) {
    // The status and body are captured by value, so the handler stays valid after fetch_answer
    // returns.
    server.http().Get("/client/manifest.json",
                      [status, body](const httplib::Request&, httplib::Response& res) {
                        res.status = status;
                        res.set_content(body, "application/json");
                      });
    server.start();
    // GAME_FILES_LIST is the name that error sentences give the list; the other tests show it
    // yields "The game files list".
    return fetch_manifest(make_client(server.url()), "/client/manifest.json", GAME_FILES_LIST);
  }
  LoopbackServer server;
};

TEST_F(FetchManifest, ReadsTheList) {
  auto manifest =
      fetch_answer(200, R"({"version":"7","launcher_min":"1.0.0","files":[["a",1,"00"]]})");
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->launcher_min, "1.0.0");
  ASSERT_EQ(manifest->files.size(), 1u);
  // Each entry in "files" is an array of path, size and digest, compared field by field with
  // FileEntry in that order.
  EXPECT_EQ(manifest->files[0], (FileEntry{"a", 1, "00"}));
}

TEST_F(FetchManifest, StatusOtherThan200IsNotAvailableWhateverTheBody) {
  // 204 and 201 are included to show that only 200 is accepted, not every 2xx status.
  for (int status : {404, 500, 204, 201}) {
    // A fresh server per status keeps each iteration's single route apart from the others.
    LoopbackServer other;
    other.http().Get("/m", [status](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(R"({"version":"7","files":[]})", "application/json");
    });
    other.start();
    auto manifest = fetch_manifest(make_client(other.url()), "/m", GAME_FILES_LIST);
    ASSERT_FALSE(manifest) << status;
    EXPECT_EQ(manifest.error(), "The game files list is not available (server answered " +
                                    std::to_string(status) + ").");
    EXPECT_EQ(manifest.code(), ErrorCode::ServerAnswered);
    // For ServerAnswered the failure carries the HTTP status itself, here the loop's value.
    EXPECT_EQ(manifest.failure().status, status);
  }
}

struct DamagedBody {
  const char* name;
  std::string body;
  std::string ending;
};

class FetchManifestDamaged : public FetchManifest,
                             public testing::WithParamInterface<DamagedBody> {};

TEST_P(FetchManifestDamaged, IsDamagedWithTheReadersDescription) {
  auto manifest = fetch_answer(200, GetParam().body);
  ASSERT_FALSE(manifest);
  // rfind with position 0 returns 0 only when the error begins with the prefix, so this is a
  // starts-with check.
  EXPECT_EQ(manifest.error().rfind("The game files list is damaged: ", 0), 0u) << manifest.error();
  EXPECT_TRUE(manifest.error().ends_with(GetParam().ending)) << manifest.error();
  EXPECT_EQ(manifest.code(), ErrorCode::Damaged) << error_code_name(manifest.code());
}

// Bodies the client cannot hand over (too long, not UTF-8) arrive empty, so they
// read as an end of input at the very start.
INSTANTIATE_TEST_SUITE_P(
    Table, FetchManifestDamaged,
    testing::Values(
        DamagedBody{"Empty", "", " at line 1 column 0"},
        DamagedBody{"Over64MiB",
                    R"({"version":"7","files":[],"pad":")" + std::string(64 << 20, 'p') + "\"}",
                    " at line 1 column 0"},
        DamagedBody{"NotUtf8", "{\"version\":\"\xc3\x28\",\"files\":[]}", " at line 1 column 0"},
        DamagedBody{"MissingField", R"({"files":[]})",
                    "missing field `version` at line 1 column 12"},
        DamagedBody{"Trailing", R"({"version":"7","files":[]}])", " at line 1 column 27"}),
    [](const testing::TestParamInfo<DamagedBody>& param_info) {
      // The parameter's name becomes the test name suffix, so each name must be unique and a valid
      // identifier.
      return std::string(param_info.param.name);
    });

TEST(FetchManifestTransport, UnreachableServerGivesTheClientsSentence) {
  auto manifest = fetch_manifest(make_client(test::unreachable_url()), "/client/manifest.json",
                                 GAME_FILES_LIST);
  ASSERT_FALSE(manifest);
  EXPECT_EQ(manifest.code(), ErrorCode::Unreachable);
  // Only the fixed start and end are checked; the text between the parentheses comes from the
  // client and can vary.
  EXPECT_EQ(manifest.error().rfind("Cannot reach the server (", 0), 0u) << manifest.error();
  EXPECT_TRUE(manifest.error().ends_with(
      "). Check your internet connection, or the server may be offline."));
}

// The list's sentences name the list they are about, whichever it is; the codes say
// what went wrong apart from the words.
struct NamedListFailure {
  const char* name;
  int status;
  std::string body;
  ErrorCode code;
  std::string sentence;
};

class FetchManifestNamed : public testing::TestWithParam<NamedListFailure> {};

TEST_P(FetchManifestNamed, TheSentenceNamesTheListAndTheCodeSaysWhy) {
  const NamedListFailure& expected = GetParam();
  LoopbackServer server;
  // Capturing by reference is valid because the parameter outlives this server, which is destroyed
  // when the test body ends.
  server.http().Get("/list", [&expected](const httplib::Request&, httplib::Response& res) {
    res.status = expected.status;
    res.set_content(expected.body, "application/json");
  });
  server.start();
  auto manifest = fetch_manifest(make_client(server.url()), "/list", "The other list");
  ASSERT_FALSE(manifest);
  EXPECT_EQ(manifest.error(), expected.sentence);
  EXPECT_EQ(manifest.code(), expected.code) << error_code_name(manifest.code());
  // Damaged answers arrived with status 200, yet failure().status is expected to be 0, since only
  // ServerAnswered records a status.
  EXPECT_EQ(manifest.failure().status,
            expected.code == ErrorCode::ServerAnswered ? expected.status : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FetchManifestNamed,
    testing::Values(
        NamedListFailure{"Missing", 404, "", ErrorCode::ServerAnswered,
                         "The other list is not available (server answered 404)."},
        NamedListFailure{"ServerFault", 500, R"({"error":"down"})", ErrorCode::ServerAnswered,
                         "The other list is not available (server answered 500)."},
        NamedListFailure{"Unreadable", 200, R"({"version":)", ErrorCode::Damaged,
                         "The other list is damaged: syntax error while parsing value - "
                         "unexpected end of input; expected '[', '{', or a literal at line 1 "
                         "column 11"},
        NamedListFailure{
            "SharedFile", 200, R"({"version":"7","files":[["a",1,"00"],["a.part",1,"00"]]})",
            ErrorCode::Damaged, "The other list is damaged: a and a.part would share a file."}),
    [](const testing::TestParamInfo<NamedListFailure>& param_info) {
      return std::string(param_info.param.name);
    });

}  // namespace
}  // namespace ember
