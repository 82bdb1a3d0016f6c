/*
 * Tests ApiClient against loopback httplib servers over real connections. It covers base URL
 * trimming and the User-Agent header, and any HTTP status coming back as an ordinary answer. It
 * also covers the JSON that post_json sends, the sentence used when no server answers, and the
 * head deadline against a slow body. Redirect rules are tested too: ten hops at most, plain http
 * only to this machine, https only on to https, POST methods by status, and an empty Location.
 * Size and encoding limits turn unreadable bodies into empty ones, and copies of a client share
 * one connection.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "loopback_server.h"
#include "net/api_client.h"
#include "net_fixtures.h"

namespace ember {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// What the server saw of the last request.
struct Seen {
  // Handlers run on the server's threads while the test reads the fields afterwards, so each write
  // and the test's later reads go through this lock.
  std::mutex mutex;
  std::string target;
  std::string method;
  std::string user_agent;
  std::string content_type;
  std::string body;

  // Each call overwrites every field, so after a redirect chain only the last request that reached
  // a recording handler is kept.
  void record(const httplib::Request& request) {
    std::lock_guard lock(mutex);
    target = request.target;
    method = request.method;
    user_agent = request.get_header_value("User-Agent");
    content_type = request.get_header_value("Content-Type");
    body = request.body;
  }
};

TEST(ApiClient, TrailingSlashesNeverDoubleAndEveryRequestCarriesTheAgent) {
  LoopbackServer server;
  Seen seen;
  server.http().Get(R"(.*)", [&](const httplib::Request& request, httplib::Response& response) {
    seen.record(request);
    response.set_content("ok", "text/plain");
  });
  server.start();

  // Three trailing slashes are trimmed from the base, so joining it with a path that starts with
  // "/" gives a single slash.
  const auto client = make_client(server.url() + "///");
  EXPECT_EQ(client.base_url, server.url());
  const auto answer = get_text(client, "/client/manifest.json");
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(seen.target, "/client/manifest.json");
  EXPECT_EQ(seen.user_agent, "Emberfallow-Launcher/1");
}

TEST(ApiClient, EveryStatusIsAnOrdinaryAnswer) {
  LoopbackServer server;
  server.http().Get("/missing", [](const httplib::Request&, httplib::Response& response) {
    response.status = 404;
    response.set_content(R"({"error":"No such thing."})", "application/json");
  });
  server.start();
  const auto answer = get_text(make_client(server.url()), "/missing");
  // A 404 is still ok(): only a transport failure is an error here, and turning the body into a
  // message is left to error_from_response.
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer->status, 404);
  EXPECT_EQ(answer->body, R"({"error":"No such thing."})");
}

TEST(ApiClient, PostSendsPrettyJsonWithSortedKeys) {
  LoopbackServer server;
  Seen seen;
  server.http().Post("/api/login",
                     [&](const httplib::Request& request, httplib::Response& response) {
                       seen.record(request);
                       response.status = 201;
                       response.set_content("created", "text/plain");
                     });
  server.start();

  // The keys are given as username, password, email; the expected body has them sorted, indented
  // by two spaces, with the inner quotes escaped.
  const nlohmann::json object = {{"username", "ada"}, {"password", "p \"w\""}, {"email", "a@b"}};
  const auto answer = post_json(make_client(server.url()), "/api/login", object);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->status, 201);
  EXPECT_EQ(answer->body, "created");
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.content_type, "application/json; charset=utf-8");
  EXPECT_EQ(seen.user_agent, "Emberfallow-Launcher/1");
  EXPECT_EQ(
      seen.body,
      "{\n  \"email\": \"a@b\",\n  \"password\": \"p \\\"w\\\"\",\n  \"username\": \"ada\"\n}");
}

TEST(ApiClient, NoServerIsTheNoAnswerSentence) {
  const auto answer = get_text(make_client(test::unreachable_url()), "/api/status");
  ASSERT_FALSE(answer.ok());
  EXPECT_THAT(answer.error(), StartsWith("Cannot reach the server ("));
  EXPECT_THAT(answer.error(), EndsWith(test::NO_ANSWER_END));
  // no_answer_message puts its detail in parentheses between the fixed opening and the shared
  // ending that NO_ANSWER_END checks.
  EXPECT_EQ(no_answer_message("x"),
            "Cannot reach the server (x). Check your internet connection, or the server may be "
            "offline.");
}

TEST(ApiClient, ASilentServerRunsIntoTheHeadDeadline) {
  LoopbackServer server;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The handler holds its own copy of the future: it may still be waking up while
  // the test's locals are destroyed.
  server.http().Get("/api/status",
                    [released](const httplib::Request&, httplib::Response& response) {
                      // The handler waits until it is released or 60 seconds pass, so the server's
                      // response never arrives within the client's 300 ms.
                      released.wait_for(60s);
                      response.set_content("late", "text/plain");
                    });
  server.start();

  ClientOptions options;
  options.head_timeout = 300ms;
  const auto client = make_client(server.url(), options);
  const auto answer = get_text(client, "/api/status");
  // Releasing right after the client gives up lets the handler thread finish, so the server can
  // stop without waiting out the 60 seconds.
  release.set_value();
  ASSERT_FALSE(answer.ok());
  // The message gives the head deadline in milliseconds, taken from options.head_timeout.
  EXPECT_THAT(answer.error(), HasSubstr("no response from the server within 300 milliseconds"));
  EXPECT_THAT(answer.error(), EndsWith(test::NO_ANSWER_END));
}

TEST(ApiClient, ASlowBodyIsNotCutOffByTheHeadDeadline) {
  LoopbackServer server;
  server.http().Get("/slow", [](const httplib::Request&, httplib::Response& response) {
    // The provider writes one byte per call, so offset counts the bytes sent: three calls of 400
    // ms each, about 1.2 s in all, then done() at offset 3.
    response.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
      if (offset >= 3) {
        sink.done();
        return true;
      }
      // Each piece arrives well after the head deadline given to the client.
      std::this_thread::sleep_for(400ms);
      sink.write("x", 1);
      return true;
    });
  });
  server.start();

  ClientOptions options;
  options.head_timeout = 100ms;
  const auto answer = get_text(make_client(server.url(), options), "/slow");
  // Each gap of 400 ms is four times the 100 ms head deadline, yet the answer completes, so that
  // deadline does not limit the waits between body pieces.
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->body, "xxx");
}

// /hop/N redirects to /hop/N-1; /hop/0 answers.
void add_hops(LoopbackServer& server) {
  server.http().Get(R"(/hop/(\d+))",
                    [](const httplib::Request& request, httplib::Response& response) {
                      // matches[1] is the digit group of the path pattern, the number of hops
                      // still to go.
                      const int left = std::stoi(request.matches[1]);
                      if (left == 0)
                        response.set_content("arrived", "text/plain");
                      else
                        response.set_redirect("/hop/" + std::to_string(left - 1));
                    });
}

TEST(ApiClient, FollowsAtMostTenRedirects) {
  LoopbackServer server;
  add_hops(server);
  server.start();
  const auto client = make_client(server.url());

  // /hop/10 takes ten redirects to reach /hop/0, while /hop/11 needs eleven, one too many, and is
  // reported as an unreachable server.
  const auto ten = get_text(client, "/hop/10");
  ASSERT_TRUE(ten.ok()) << ten.error();
  EXPECT_EQ(ten->status, 200);
  EXPECT_EQ(ten->body, "arrived");

  const auto eleven = get_text(client, "/hop/11");
  ASSERT_FALSE(eleven.ok());
  EXPECT_THAT(eleven.error(), StartsWith("Cannot reach the server ("));
}

TEST(ApiClient, LocalHttpBaseMayRedirectWithinHttp) {
  LoopbackServer target;
  target.http().Get("/there", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("there", "text/plain");
  });
  target.start();
  LoopbackServer server;
  server.http().Get("/away", [&](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(target.url() + "/there");
  });
  server.start();
  // The base uses the host name localhost, and the redirect goes over plain http to another port
  // on this machine; it is followed.
  const auto answer = get_text(make_client(server.localhost_url()), "/away");
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->body, "there");
}

// The redirect rule reads the target's host as the client does: a name in front of a
// local-looking host, or a host that only starts like a local one, is not this machine.
TEST(ApiClient, LocalHttpBaseRedirectsOnlyToThisMachine) {
  LoopbackServer target;
  target.http().Get("/there", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("there", "text/plain");
  });
  target.start();
  const std::string port = std::to_string(target.port());
  LoopbackServer server;
  server.http().Get(
      R"(/to/(\d+))", [&](const httplib::Request& request, httplib::Response& response) {
        const std::string targets[] = {"http://localhost@127.0.0.1:" + port + "/there",
                                       "http://user:pw@127.0.0.1:" + port + "/there",
                                       "http://[::1]:" + port + "/there"};
        response.set_redirect(targets[std::stoi(request.matches[1])]);
      });
  server.start();
  const auto client = make_client(server.url());

  for (const char* refused : {"/to/0", "/to/1"}) {
    const auto answer = get_text(client, refused);
    ASSERT_FALSE(answer.ok()) << refused;
    EXPECT_THAT(answer.error(), HasSubstr("plain http redirect")) << refused;
  }
  // [::1] is this machine too; nothing listens there on this port, which is a
  // connection failure of its own, not a refused redirect.
  const auto ipv6 = get_text(client, "/to/2");
  ASSERT_FALSE(ipv6.ok());
  EXPECT_THAT(ipv6.error(), Not(HasSubstr("plain http redirect")));
}

// The server's certificate comes from the tests' own authority, which authorities.options() tells
// the client to trust.
TEST(ApiClient, HttpsBaseFollowsRedirectsOnlyToHttps) {
  test::TestAuthorities authorities;
  LoopbackServer plain;
  plain.http().Get("/target", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("plain", "text/plain");
  });
  plain.start();
  LoopbackServer server(authorities.own.issue_server());
  server.http().Get("/down", [&](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(plain.url() + "/target");
  });
  server.http().Get("/up", [&](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(server.url() + "/target");
  });
  server.http().Get("/target", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("secure", "text/plain");
  });
  server.start();
  const auto client = make_client(server.url(), authorities.options());

  // /up redirects to the same https server and is followed; /down points to a plain http server
  // and fails like an unreachable server.
  const auto secure = get_text(client, "/up");
  ASSERT_TRUE(secure.ok()) << secure.error();
  EXPECT_EQ(secure->body, "secure");

  const auto downgraded = get_text(client, "/down");
  ASSERT_FALSE(downgraded.ok());
  EXPECT_THAT(downgraded.error(), StartsWith("Cannot reach the server ("));
}

// After 301, 302 and 303 a POST goes on to the target as a GET; 307 and 308 carry the
// same POST on.
TEST(ApiClient, ARedirectedPostGoesOnAsItsStatusSays) {
  LoopbackServer server;
  Seen seen;
  server.http().Post(R"(/moved/(\d+))",
                     [](const httplib::Request& request, httplib::Response& response) {
                       // The redirect status is taken from the path, so one handler serves all
                       // five cases.
                       response.set_redirect("/target", std::stoi(request.matches[1]));
                     });
  const auto arrive = [&](const httplib::Request& request, httplib::Response& response) {
    seen.record(request);
    response.set_content("arrived", "text/plain");
  };
  server.http().Get("/target", arrive);
  // Both methods land on the same recording handler, so seen shows the method and body the client
  // actually sent after the redirect.
  server.http().Post("/target", arrive);
  server.start();
  const auto client = make_client(server.url());
  const nlohmann::json object = {{"username", "ada"}};
  const struct {
    int status;
    const char* method;
    const char* body;
  } cases[] = {{301, "GET", ""},
               {302, "GET", ""},
               {303, "GET", ""},
               {307, "POST", "{\n  \"username\": \"ada\"\n}"},
               {308, "POST", "{\n  \"username\": \"ada\"\n}"}};
  for (const auto& c : cases) {
    const auto answer = post_json(client, "/moved/" + std::to_string(c.status), object);
    ASSERT_TRUE(answer.ok()) << c.status << ": " << answer.error();
    EXPECT_EQ(answer->body, "arrived") << c.status;
    EXPECT_EQ(seen.method, c.method) << c.status;
    EXPECT_EQ(seen.body, c.body) << c.status;
  }
}

// A redirect without a usable target is not followed, so it is the server's answer and
// must come back as an ordinary status, not as "cannot reach the server".
TEST(ApiClient, ARedirectWithAnEmptyLocationIsTheAnswer) {
  LoopbackServer server;
  // The routes are named by the length of the Location value, giving /empty0 and /empty3.
  for (const char* location : {"", "   "}) {
    server.http().Get(std::string("/empty") + std::to_string(std::string(location).size()),
                      [location](const httplib::Request&, httplib::Response& response) {
                        response.status = 302;
                        response.set_header("Location", location);
                        response.set_content(R"({"error":"Nowhere to go."})", "application/json");
                      });
  }
  server.start();
  const auto client = make_client(server.url());
  for (const char* path : {"/empty0", "/empty3"}) {
    const auto answer = get_text(client, path);
    ASSERT_TRUE(answer.ok()) << path << ": " << answer.error();
    EXPECT_EQ(answer->status, 302) << path;
    // The error text is still read from the redirect's body, because the client handed it back
    // untouched.
    EXPECT_EQ(error_from_response(answer->status, answer->body), "Nowhere to go.") << path;
  }
}

// Serves `size` bytes of 'a' without holding them in memory.
void serve_bytes(httplib::Response& response, std::size_t size) {
  // The provider ignores offset and writes at most 64 KiB per call. Because the content length is
  // fixed at size, httplib keeps calling it until size bytes have gone out.
  response.set_content_provider(size, "application/octet-stream",
                                [](size_t offset, size_t length, httplib::DataSink& sink) {
                                  static const std::string block(64 * 1024, 'a');
                                  (void)offset;
                                  return sink.write(block.data(), std::min(length, block.size()));
                                });
}

TEST(ApiClient, UnreadableBodiesReadAsEmpty) {
  constexpr std::size_t MIB = 1024 * 1024;
  LoopbackServer server;
  server.http().Get("/huge", [](const httplib::Request&, httplib::Response& response) {
    // One byte past 64 MiB: the GET answer keeps status 200 but its body reads as empty.
    serve_bytes(response, 64 * MIB + 1);
  });
  server.http().Get("/latin1", [](const httplib::Request&, httplib::Response& response) {
    // A lone 0xE9 byte is not valid UTF-8, so the body reads as empty; the same letter in UTF-8 on
    // /utf8 is kept.
    response.set_content("{\"name\":\"Jos\xe9\"}", "application/json");
  });
  server.http().Get("/utf8", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("{\"name\":\"Jos\xc3\xa9\"}", "application/json");
  });
  server.http().Get("/broken", [](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(100, "text/plain",
                                  [](size_t offset, size_t, httplib::DataSink& sink) {
                                    // The second call returns false, so the server hangs up after
                                    // sending 10 of the 100 bytes it announced.
                                    if (offset > 0) return false;  // hang up mid-body
                                    return sink.write("0123456789", 10);
                                  });
  });
  server.http().Post(R"(/answer/(\d+))",
                     [](const httplib::Request& request, httplib::Response& response) {
                       serve_bytes(response, std::stoul(request.matches[1]));
                     });
  server.start();
  const auto client = make_client(server.url());

  struct Case {
    const char* path;
    std::string body;
  };
  // Each unreadable case is still an ok answer with status 200, only with an empty body.
  for (const auto& c : {Case{"/huge", ""}, Case{"/latin1", ""}, Case{"/broken", ""},
                        Case{"/utf8", "{\"name\":\"Jos\xc3\xa9\"}"}}) {
    const auto answer = get_text(client, c.path);
    ASSERT_TRUE(answer.ok()) << c.path << ": " << answer.error();
    EXPECT_EQ(answer->status, 200) << c.path;
    EXPECT_EQ(answer->body, c.body) << c.path;
  }

  // A POST answer may be 10 MiB, not one byte more.
  const auto at_limit =
      post_json(client, "/answer/" + std::to_string(10 * MIB), nlohmann::json::object());
  ASSERT_TRUE(at_limit.ok()) << at_limit.error();
  EXPECT_EQ(at_limit->body.size(), 10 * MIB);
  const auto over =
      post_json(client, "/answer/" + std::to_string(10 * MIB + 1), nlohmann::json::object());
  ASSERT_TRUE(over.ok()) << over.error();
  EXPECT_EQ(over->status, 200);
  EXPECT_EQ(over->body, "");
}

TEST(ApiClient, CopiesShareOneAgentAndReuseItsConnection) {
  LoopbackServer server;
  std::mutex mutex;
  std::set<std::string> peers;
  server.http().Get("/api/status",
                    [&](const httplib::Request& request, httplib::Response& response) {
                      std::lock_guard lock(mutex);
                      // The peer's address and port identify the connection, so one entry in the
                      // set means both requests shared a socket.
                      peers.insert(request.remote_addr + ":" + std::to_string(request.remote_port));
                      response.set_content("{}", "application/json");
                    });
  server.start();
  const auto client = make_client(server.url());
  // The copy's agent compares equal to the original's, and the test expects both clients' requests
  // to arrive from the same peer.
  const ApiClient copy = client;
  EXPECT_EQ(copy.agent, client.agent);
  ASSERT_TRUE(get_text(client, "/api/status").ok());
  ASSERT_TRUE(get_text(copy, "/api/status").ok());
  EXPECT_EQ(peers.size(), 1u) << "the second request opened a new connection";
}

}  // namespace
}  // namespace ember
