#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "loopback_server.h"
#include "net/status_probe.h"

namespace ember {
namespace {

using test::LoopbackServer;

// One candidate: down, or a server that answers /api/status with this status and body.
struct Candidate {
  bool up = false;
  int status = 200;
  std::string body;
};

Candidate down() { return {}; }
Candidate answering(int status, std::string body) { return {true, status, std::move(body)}; }

struct ProbeCase {
  const char* what;
  Candidate first;
  Candidate second;
  std::optional<int> chosen;  // index of the candidate recorded as server_url
  ServerState expected;
};

class Candidates {
 public:
  explicit Candidates(const std::vector<Candidate>& candidates) {
    for (const auto& candidate : candidates) {
      if (!candidate.up) {
        urls_.push_back(test::unreachable_url());
        continue;
      }
      auto server = std::make_unique<LoopbackServer>();
      server->http().Get("/api/status",
                         [candidate](const httplib::Request&, httplib::Response& response) {
                           response.status = candidate.status;
                           response.set_content(candidate.body, "application/json");
                         });
      server->start();
      urls_.push_back(server->url());
      servers_.push_back(std::move(server));
    }
  }
  const std::vector<std::string>& urls() const { return urls_; }

 private:
  std::vector<std::unique_ptr<LoopbackServer>> servers_;
  std::vector<std::string> urls_;
};

TEST(StatusProbe, RecordsTheFirstCandidateThatAnswers) {
  const ServerState closed = ServerState::Online{ServerInfo{false}};
  const ServerState open = ServerState::Online{ServerInfo{true}};
  const ServerState offline = ServerState::Offline{};
  const ProbeCase cases[] = {
      {"first down, second up", down(), answering(200, R"({"registration_open":true})"), 1, open},
      {"both down", down(), down(), std::nullopt, offline},
      {"503 then down", answering(503, R"({"error":"Maintenance."})"), down(), std::nullopt,
       offline},
      {"an empty object", answering(200, "{}"), down(), 0, closed},
      {"not JSON, then a good one", answering(200, "<html>"),
       answering(200, R"({"registration_open":true})"), 1, open},
      {"registration_open as a string", answering(200, R"({"registration_open":"true"})"), down(),
       0, closed},
      {"registration_open as 1", answering(200, R"({"registration_open":1})"), down(), 0, closed},
      {"registration_open false", answering(200, R"({"registration_open":false})"), down(), 0,
       closed},
      {"an array", answering(200, "[true]"), down(), 0, closed},
      {"201 is not an answer", answering(201, R"({"registration_open":true})"), down(),
       std::nullopt, offline},
  };
  for (const auto& c : cases) {
    Candidates candidates({c.first, c.second});
    auto state = std::make_shared<SharedState>();
    int wakes = 0;
    std::optional<SharedState::Snapshot> at_wake;
    Reporter reporter{state, [&] {
                        ++wakes;
                        at_wake = state->snapshot();
                      }};
    probe_servers(candidates.urls(), reporter);

    const auto snapshot = state->snapshot();
    if (c.chosen)
      EXPECT_EQ(snapshot.server_url, candidates.urls()[static_cast<std::size_t>(*c.chosen)])
          << c.what;
    else
      EXPECT_EQ(snapshot.server_url, std::nullopt) << c.what;
    EXPECT_EQ(snapshot.server, c.expected) << c.what;
    EXPECT_EQ(wakes, 1) << c.what;
    ASSERT_TRUE(at_wake.has_value());
    EXPECT_EQ(at_wake->server, c.expected) << c.what << ": woke before recording";
  }
}

TEST(StatusProbe, StopsAtTheFirstAnswer) {
  int second_hits = 0;
  LoopbackServer first;
  first.http().Get("/api/status", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("{}", "application/json");
  });
  first.start();
  LoopbackServer second;
  second.http().Get("/api/status", [&](const httplib::Request&, httplib::Response& response) {
    ++second_hits;
    response.set_content("{}", "application/json");
  });
  second.start();
  auto state = std::make_shared<SharedState>();
  probe_servers({first.url(), second.url()}, Reporter{state, {}});
  EXPECT_EQ(state->server_url(), first.url());
  EXPECT_EQ(second_hits, 0);
}

// A stop asked for before a candidate ends the probe there, without a verdict: the
// window that would show one is closing.
TEST(StatusProbe, AStopEndsTheProbeBeforeTheNextCandidate) {
  int hits = 0;
  LoopbackServer server;
  server.http().Get("/api/status", [&](const httplib::Request&, httplib::Response& response) {
    ++hits;
    response.set_content("{}", "application/json");
  });
  server.start();
  auto state = std::make_shared<SharedState>();
  int wakes = 0;
  std::stop_source stop;
  stop.request_stop();
  probe_servers({server.url()}, Reporter{state, [&] { ++wakes; }}, {}, stop.get_token());
  EXPECT_EQ(hits, 0);
  EXPECT_EQ(wakes, 0);
  EXPECT_EQ(state->server_url(), std::nullopt);
  EXPECT_TRUE(state->snapshot().server.is<ServerState::Checking>());
}

TEST(StatusProbe, RunsOnAThreadOfItsOwnerAndWakesTheWindow) {
  LoopbackServer server;
  server.http().Get("/api/status", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"({"registration_open":true})", "application/json");
  });
  server.start();
  auto state = std::make_shared<SharedState>();
  auto woken = std::make_shared<std::promise<void>>();
  ThreadOwner threads;
  start_probe({test::unreachable_url(), server.url()},
              Reporter{state, [woken] { woken->set_value(); }}, threads);
  // Only a guard against hanging for ever; nothing depends on how long it takes.
  ASSERT_EQ(woken->get_future().wait_for(std::chrono::minutes(2)), std::future_status::ready);
  EXPECT_EQ(state->server_url(), server.url());
  EXPECT_EQ(state->snapshot().server, ServerState{ServerState::Online{ServerInfo{true}}});
  EXPECT_TRUE(threads.join_for(std::chrono::minutes(2)));
}

TEST(StatusProbe, AnOwnerThatStartsNothingLeavesTheServerOffline) {
  auto state = std::make_shared<SharedState>();
  int wakes = 0;
  ThreadOwner threads;
  threads.request_stop();
  start_probe({test::unreachable_url()}, Reporter{state, [&] { ++wakes; }}, threads);
  // Whatever else happens, the footer must not stay at "Connecting..." for ever.
  EXPECT_TRUE(state->snapshot().server.is<ServerState::Offline>());
  EXPECT_EQ(wakes, 1);
}

}  // namespace
}  // namespace ember
