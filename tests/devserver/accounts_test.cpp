// Accounts through the real server process: registration rules, sign-in answers,
// hashed storage, and accounts that outlive a restart.

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "running_devserver.h"
#include "temp_dir.h"

namespace ember::test {
namespace {

using nlohmann::json;

// Each call builds its own client, so requests share no connection; the body is the serialized
// JSON, sent with a JSON content type.
httplib::Result post(const std::string& url, const std::string& path, const json& body) {
  httplib::Client client(url);
  return client.Post(path, body.dump(), "application/json");
}

// Parses without exceptions, so a body that is not JSON becomes a discarded value whose is_string
// checks fail instead of throwing; result must hold a response.
json body_of(const httplib::Result& result) { return json::parse(result->body, nullptr, false); }

class DevserverAccounts : public ::testing::Test {
 protected:
  // Every server a test starts shares the same data folder, so a later start loads what an earlier
  // one stored. The counter gives each run its own log, server1.log, server2.log and so on.
  RunningDevserver start(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--data", (dir / "data").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunningDevserver(dir / ("server" + std::to_string(++starts) + ".log"), args);
  }
  TempDir dir;
  int starts = 0;
};

TEST_F(DevserverAccounts, AccountSurvivesRestartAndIsStoredHashed) {
  const std::string password = "correct horse battery";
  {
    // These launch settings come back unchanged in the login answer checked below; the instance id
    // of -3 checks that a negative value keeps its sign.
    auto server = start({"--launch-host", "world.local", "--gateway-port", "7000", "--chat-port",
                         "7001", "--instance-id", "-3"});
    ASSERT_TRUE(server.started()) << server.log();
    auto created =
        post(server.url(), "/api/register",
             {{"username", "Alice"}, {"email", "alice@example.org"}, {"password", password}});
    ASSERT_TRUE(created);
    EXPECT_EQ(created->status, 201);
    // The stored file is read only after the process has exited with code 0.
    EXPECT_EQ(server.stop(), 0) << server.log();
  }

  std::string stored = read_file(dir / "data" / "accounts.json");
  // The password text must not appear in the file, the file must mention scrypt, and no .tmp file
  // may be left behind after a clean stop.
  EXPECT_EQ(stored.find(password), std::string::npos) << "the password text is in the file";
  EXPECT_NE(stored.find("scrypt"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "data" / "accounts.json.tmp"));

  // Same data folder and launch options as the first run, so this run loads the account stored
  // before.
  auto server = start({"--launch-host", "world.local", "--gateway-port", "7000", "--chat-port",
                       "7001", "--instance-id", "-3"});
  ASSERT_TRUE(server.started()) << server.log();

  // The name is still taken after the restart, whatever its letter case.
  auto again =
      post(server.url(), "/api/register",
           {{"username", "alice"}, {"email", "other@example.org"}, {"password", password}});
  ASSERT_TRUE(again);
  // The same name in lower case answers 409, so taken names are matched without regard to letter
  // case, also on data loaded from the file.
  EXPECT_EQ(again->status, 409);
  EXPECT_TRUE(body_of(again)["error"].is_string());

  auto first = post(server.url(), "/api/login", {{"username", "Alice"}, {"password", password}});
  auto second = post(server.url(), "/api/login", {{"username", "Alice"}, {"password", password}});
  ASSERT_TRUE(first && second);
  ASSERT_EQ(first->status, 200) << first->body;
  json answer = body_of(first);
  // The first account registered in a fresh data folder gets id 1.
  EXPECT_EQ(answer["session"]["account_id"], 1);
  EXPECT_EQ(answer["launch"], json({{"host", "world.local"},
                                    {"gateway_port", 7000},
                                    {"chat_port", 7001},
                                    {"instance_id", -3}}));
  std::string token = answer["session"]["session_id"].get<std::string>();
  // The token is at least 32 characters, and two sign-ins in a row must yield different tokens.
  EXPECT_GE(token.size(), 32u);
  EXPECT_NE(token, body_of(second)["session"]["session_id"].get<std::string>())
      << "every sign-in gets a fresh token";

  auto wrong = post(server.url(), "/api/login", {{"username", "Alice"}, {"password", "nope-nope"}});
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 401);
  EXPECT_TRUE(body_of(wrong)["error"].is_string());
  auto unknown =
      post(server.url(), "/api/login", {{"username", "Mallory"}, {"password", password}});
  ASSERT_TRUE(unknown);
  // A wrong password and an unknown name both answer 401, so the answer does not tell which of the
  // two failed.
  EXPECT_EQ(unknown->status, 401);
}

TEST_F(DevserverAccounts, RefusedRequestsCarryAnErrorSentence) {
  auto server = start();
  ASSERT_TRUE(server.started()) << server.log();
  // Registers the name that the taken-name case below reuses in upper case.
  ASSERT_EQ(post(server.url(), "/api/register",
                 {{"username", "taken"}, {"email", "t@example.org"}, {"password", "password1"}})
                ->status,
            201);

  struct Case {
    const char* what;
    const char* path;
    std::string body;
    int status;
  };
  // Each case checks its status and that the body is a JSON object with an error string. The
  // nesting case sends 5000 brackets each way. The large case sends 64 KiB of spaces and expects
  // 413, not 400.
  const Case cases[] = {
      {"short name", "/api/register",
       json{{"username", "ab"}, {"email", "a@example.org"}, {"password", "password1"}}.dump(), 400},
      {"name with a space", "/api/register",
       json{{"username", "a b c"}, {"email", "a@example.org"}, {"password", "password1"}}.dump(),
       400},
      {"bad e-mail", "/api/register",
       json{{"username", "carol"}, {"email", "carol-at-example"}, {"password", "password1"}}.dump(),
       400},
      {"short password", "/api/register",
       json{{"username", "carol"}, {"email", "c@example.org"}, {"password", "short"}}.dump(), 400},
      {"taken name", "/api/register",
       json{{"username", "TAKEN"}, {"email", "x@example.org"}, {"password", "password1"}}.dump(),
       409},
      {"missing member", "/api/register",
       json{{"username", "dave"}, {"password", "password1"}}.dump(), 400},
      {"number instead of text", "/api/login",
       json{{"username", "taken"}, {"password", 12345678}}.dump(), 400},
      {"not JSON", "/api/login", "username=taken", 400},
      {"deep nesting", "/api/login", std::string(5000, '[') + std::string(5000, ']'), 400},
      {"body too large", "/api/login", std::string(64 * 1024, ' '), 413},
  };
  httplib::Client client(server.url());
  for (const auto& c : cases) {
    auto result = client.Post(c.path, c.body, "application/json");
    ASSERT_TRUE(result) << c.what;
    EXPECT_EQ(result->status, c.status) << c.what;
    json answer = body_of(result);
    EXPECT_TRUE(answer.is_object() && answer["error"].is_string())
        << c.what << ": " << result->body;
  }
  // An unknown API path also answers with a JSON error, not a bare 404.
  auto nothing = client.Get("/api/nothing-here");
  ASSERT_TRUE(nothing);
  EXPECT_EQ(nothing->status, 404);
  EXPECT_TRUE(body_of(nothing)["error"].is_string());
}

TEST_F(DevserverAccounts, RegistrationSwitchShowsInStatusAndRefusesNewAccounts) {
  auto server = start({"--registration", "off"});
  ASSERT_TRUE(server.started()) << server.log();
  httplib::Client client(server.url());
  auto status = client.Get("/api/status");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 200);
  // With --registration off, the status answer reports registration_open as false, and
  // registration answers 403.
  EXPECT_EQ(body_of(status)["registration_open"], false);

  auto refused =
      post(server.url(), "/api/register",
           {{"username", "erin"}, {"email", "e@example.org"}, {"password", "password1"}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  EXPECT_TRUE(body_of(refused)["error"].is_string());
}

TEST_F(DevserverAccounts, DamagedAccountsFileStopsTheServerInsteadOfBeingOverwritten) {
  std::filesystem::create_directories(dir / "data");
  // A JSON text cut off right after the opening bracket of the array.
  write_file(dir / "data" / "accounts.json", "{\"accounts\": [");
  auto server = start();
  EXPECT_FALSE(server.started());
  // The process exits with code 1, its log mentions damaged, and the file keeps its exact bytes.
  EXPECT_EQ(server.wait(), 1);
  EXPECT_NE(server.log().find("damaged"), std::string::npos) << server.log();
  EXPECT_EQ(read_file(dir / "data" / "accounts.json"), "{\"accounts\": [");
}

}  // namespace
}  // namespace ember::test
