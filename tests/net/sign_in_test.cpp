/*
 * Tests sign_in and register_account against a loopback server whose /api/login and /api/register
 * handlers return a status and body chosen per case and record the last request. The cases pin
 * down how a login answer becomes a LaunchInfo: where the token and account id may sit, which
 * values are refused, and which launch fields fall back to defaults. They also cover the sentence
 * and ErrorCode each kind of failure carries, and the exact JSON each call sends.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <variant>

#include "loopback_server.h"
#include "net/sign_in.h"
#include "net_fixtures.h"

namespace ember {
namespace {

using test::LoopbackServer;
using ::testing::StartsWith;

// A server whose /api/login and /api/register answer what the test sets.
class AccountServer : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* path : {"/api/login", "/api/register"}) {
      // One handler serves both paths, so the recorded path tells a test which call was made.
      server_.http().Post(path,
                          [this](const httplib::Request& request, httplib::Response& response) {
                            // The handler runs on the server's thread while the test thread calls
                            // answer, so every shared field is read and written under mutex_.
                            std::lock_guard lock(mutex_);
                            last_path_ = request.path;
                            last_body_ = request.body;
                            response.status = status_;
                            response.set_content(body_, "application/json");
                          });
    }
    server_.start();
    client_ = make_client(server_.url());
  }

  // The answer stays in force for all following requests until it is set again.
  void answer(int status, std::string body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
  }

  LoopbackServer server_;
  ApiClient client_;
  std::mutex mutex_;
  int status_ = 200;
  std::string body_;
  std::string last_path_;
  std::string last_body_;
};

// The default ports and instance are the values sign_in fills in when the answer's launch block
// lacks them or holds the wrong type, as the fallback cases show.
LaunchInfo launch(std::string session, std::int64_t account_id, std::string host = "",
                  std::int64_t gateway = 2180, std::int64_t chat = 2191,
                  std::int64_t instance = 481) {
  return LaunchInfo{std::move(session), std::move(host), account_id, gateway, chat, instance};
}

// This is the failure a parsed answer gives when it yields no usable token or account id.
const std::string REFUSED = "The server did not accept the sign-in.";

struct AnswerCase {
  const char* what;
  int status;
  std::string body;
  std::variant<LaunchInfo, std::string> expected;  // the info, or the failure sentence
};

// The token and id are read first from the "session" object and otherwise from a top-level
// session_id and account.account_id. A top-level account_id is never read. A value that is present
// in session but refused (0, an empty token) ends the sign-in instead of falling back. An id above
// the signed 64-bit range counts as absent and falls back. A negative id is accepted. Statuses
// other than 200 report the body's "error" text when it has one, otherwise "the server answered
// N".
TEST_F(AccountServer, SignInReadsTheAnswerByItsRules) {
  const AnswerCase cases[] = {
      {"everything in its first place", 200,
       R"({"session":{"session_id":"tok","account_id":42},
           "launch":{"host":"game.example","gateway_port":8000,"chat_port":8001,"instance_id":7}})",
       launch("tok", 42, "game.example", 8000, 8001, 7)},
      {"fallback places", 200, R"({"session_id":"tok","account":{"account_id":9}})",
       launch("tok", 9)},
      {"a top-level account_id is not read", 200, R"({"session_id":"tok","account_id":5})",
       REFUSED},
      {"session as a string gives no token", 200, R"({"session":"tok","account":{"account_id":1}})",
       REFUSED},
      {"session as a string, token at the top", 200,
       R"({"session":"x","session_id":"tok","account":{"account_id":1}})", launch("tok", 1)},
      {"account id 0", 200, R"({"session":{"session_id":"tok","account_id":0}})", REFUSED},
      {"empty token", 200, R"({"session":{"session_id":"","account_id":3}})", REFUSED},
      {"a 0 in session wins over the account", 200,
       R"({"session":{"session_id":"tok","account_id":0},"account":{"account_id":5}})", REFUSED},
      {"an empty token in session wins over the top", 200,
       R"({"session":{"session_id":"","account_id":5},"session_id":"tok"})", REFUSED},
      {"a negative id", 200, R"({"session":{"session_id":"tok","account_id":-7}})",
       launch("tok", -7)},
      {"id as a string", 200, R"({"session":{"session_id":"tok","account_id":"5"}})", REFUSED},
      {"id as a fraction", 200, R"({"session":{"session_id":"tok","account_id":5.5}})", REFUSED},
      {"id above the signed range falls back", 200,
       R"({"session":{"session_id":"tok","account_id":9223372036854775808},
           "account":{"account_id":3}})",
       launch("tok", 3)},
      {"largest signed id", 200,
       R"({"session":{"session_id":"tok","account_id":9223372036854775807}})",
       launch("tok", 9223372036854775807)},
      {"token as a number", 200, R"({"session":{"session_id":12,"account_id":1}})", REFUSED},
      {"gateway 8080 and negative chat and instance", 200,
       R"({"session_id":"t","account":{"account_id":1},
           "launch":{"gateway_port":8080,"chat_port":-5,"instance_id":-3}})",
       launch("t", 1, "", 8080, -5, -3)},
      {"launch not an object", 200, R"({"session_id":"t","account":{"account_id":1},"launch":7})",
       launch("t", 1)},
      {"host as a number", 200,
       R"({"session_id":"t","account":{"account_id":1},"launch":{"host":5}})", launch("t", 1)},
      {"an array", 200, R"([1,2])", REFUSED},
      {"401 with HTML", 401, "<html>no</html>", "the server answered 401"},
      {"403 with an error text", 403, R"({"error":"Wrong password."})", "Wrong password."},
      {"201 is not a sign-in", 201, R"({"session_id":"t","account":{"account_id":1}})",
       "the server answered 201"},
  };
  // The cases run one after another against the same server, each resetting the answer first.
  for (const auto& c : cases) {
    answer(c.status, c.body);
    const auto result = sign_in(client_, "ada", "secret");
    if (const auto* info = std::get_if<LaunchInfo>(&c.expected)) {
      ASSERT_TRUE(result.ok()) << c.what << ": " << result.error();
      EXPECT_EQ(*result, *info) << c.what;
    } else {
      ASSERT_FALSE(result.ok()) << c.what;
      EXPECT_EQ(result.error(), std::get<std::string>(c.expected)) << c.what;
    }
  }
}

TEST_F(AccountServer, EveryGatewayPortThatCannotBeTheGatewayIsReplaced) {
  // Each string is spliced raw into the JSON, so "\"8000\"" arrives as a JSON string and null as
  // JSON null. 80 is replaced here while 8000 and 8080 are kept in the cases above.
  for (const char* port : {"80", "0", "-1", "2.5", "\"8000\"", "null", "18446744073709551615"}) {
    answer(200, std::string(
                    R"({"session_id":"t","account":{"account_id":1},"launch":{"gateway_port":)") +
                    port + "}}");
    const auto result = sign_in(client_, "ada", "secret");
    ASSERT_TRUE(result.ok()) << port << ": " << result.error();
    EXPECT_EQ(result->gateway_port, 2180) << port;
  }
}

TEST_F(AccountServer, SignInSendsNameAndPassword) {
  answer(200, R"({"session_id":"t","account":{"account_id":1}})");
  ASSERT_TRUE(sign_in(client_, "ada", "pa ss").ok());
  EXPECT_EQ(last_path_, "/api/login");
  // The body is indented by two spaces with its keys in alphabetical order, and the space in the
  // password is sent as given.
  EXPECT_EQ(last_body_, "{\n  \"password\": \"pa ss\",\n  \"username\": \"ada\"\n}");
}

// The reader's own message is passed on. Ten thousand nested arrays are refused with a message
// that mentions nesting, not a parse error.
TEST_F(AccountServer, UnparseableAnswersShowTheReadersMessage) {
  for (const char* body : {"", "{\"session_id\":", "not json"}) {
    answer(200, body);
    const auto result = sign_in(client_, "ada", "secret");
    ASSERT_FALSE(result.ok()) << body;
    EXPECT_THAT(result.error(), StartsWith("[json.exception.parse_error")) << body;
  }
  answer(200, std::string(10'000, '[') + std::string(10'000, ']'));
  const auto deep = sign_in(client_, "ada", "secret");
  ASSERT_FALSE(deep.ok());
  EXPECT_THAT(deep.error(), ::testing::HasSubstr("nested"));
}

// 200 and 201 both count as success whatever the body holds, while 204 does not. A 409 with an
// "error" field shows that text.
TEST_F(AccountServer, RegistrationSucceedsOnlyWith200Or201) {
  struct Case {
    int status;
    std::string body;
    std::string error;  // empty: success
  };
  const Case cases[] = {
      {200, "", ""},
      {201, "whatever", ""},
      {409, R"({"error":"That name is taken."})", "That name is taken."},
      {500, "<html>oops</html>", "the server answered 500"},
      {204, "", "the server answered 204"},
  };
  for (const auto& c : cases) {
    answer(c.status, c.body);
    const auto outcome = register_account(client_, "ada", "ada@example.org", "pw");
    EXPECT_EQ(outcome.ok(), c.error.empty()) << c.status;
    if (!outcome.ok()) {
      EXPECT_EQ(outcome.error(), c.error);
    }
  }
  // These checks cover the request of the last case in the loop.
  EXPECT_EQ(last_path_, "/api/register");
  EXPECT_EQ(
      last_body_,
      "{\n  \"email\": \"ada@example.org\",\n  \"password\": \"pw\",\n  \"username\": \"ada\"\n}");
}

// How each kind of failure reaches a caller: a code to branch on beside the sentence
// the player reads, and the status when there was one.
struct FailureCase {
  const char* what;
  bool create;                // register instead of sign in
  std::optional<int> status;  // nothing: no server listens
  std::string body;
  ErrorCode code;
  ::testing::Matcher<const std::string&> sentence;
};

// The mapping shown: no listener gives Unreachable. 404, a 500 even with a reason, and a 409 whose
// body is an array give ServerAnswered. 401, 403 and a 200 granting nothing give Refused. A
// malformed 200 gives Damaged.
TEST_F(AccountServer, FailuresCarryACodeBesideTheSentence) {
  const FailureCase cases[] = {
      {"no server listening", false, std::nullopt, "", ErrorCode::Unreachable,
       ::testing::AllOf(StartsWith("Cannot reach the server ("),
                        ::testing::EndsWith(test::NO_ANSWER_END))},
      {"not found, no reason", false, 404, "", ErrorCode::ServerAnswered,
       "the server answered 404"},
      {"server fault with its reason", false, 500, R"({"error":"The database is down."})",
       ErrorCode::ServerAnswered, "The database is down."},
      {"wrong password", false, 401, R"({"error":"Wrong user name or password."})",
       ErrorCode::Refused, "Wrong user name or password."},
      {"registration closed", true, 403, R"({"error":"Registration is closed on this server."})",
       ErrorCode::Refused, "Registration is closed on this server."},
      {"a 4xx without a reason", true, 409, "[]", ErrorCode::ServerAnswered,
       "the server answered 409"},
      {"malformed answer", false, 200, R"({"session":)", ErrorCode::Damaged,
       "[json.exception.parse_error.101] parse error at line 1, column 12: syntax error while "
       "parsing value - unexpected end of input; expected '[', '{', or a literal"},
      {"an answer granting nothing", false, 200, "{}", ErrorCode::Refused, REFUSED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cases with a status copy the fixture's client. Cases without one get a client aimed at an
    // address where nothing listens.
    const ApiClient client = c.status ? client_ : make_client(test::unreachable_url());
    if (c.status) answer(*c.status, c.body);
    // Only a failed sign-in's failure is copied into outcome.
    Outcome outcome;
    if (c.create)
      outcome = register_account(client, "ada", "ada@example.org", "password");
    else if (auto signed_in = sign_in(client, "ada", "password"); !signed_in)
      outcome = signed_in.failure();
    ASSERT_FALSE(outcome);
    EXPECT_THAT(outcome.error(), c.sentence);
    EXPECT_EQ(outcome.code(), c.code) << error_code_name(outcome.code());
    // Every answer but a 200 keeps its status.
    EXPECT_EQ(outcome.failure().status, c.status && *c.status != 200 ? *c.status : 0);
  }
}

// Both calls fail before any answer arrives, so both carry the same "Cannot reach the server ("
// sentence.
TEST(SignInNoServer, TransportFailuresCarryTheNoAnswerSentence) {
  const auto client = make_client(test::unreachable_url());
  const auto signed_in = sign_in(client, "ada", "pw");
  ASSERT_FALSE(signed_in.ok());
  EXPECT_THAT(signed_in.error(), StartsWith("Cannot reach the server ("));
  const auto registered = register_account(client, "ada", "a@b", "pw");
  ASSERT_FALSE(registered.ok());
  EXPECT_THAT(registered.error(), StartsWith("Cannot reach the server ("));
}

}  // namespace
}  // namespace ember
