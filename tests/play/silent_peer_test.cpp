// A peer that goes silent in the middle of a body (a changed network, a dropped NAT
// entry, a suspend) keeps the connection open and sends nothing. The stall limit, cut
// short here through the client options, ends the attempt: a file then resumes with
// Range where its side file stopped, and a list fails its attempt with a sentence.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "net/server_paths.h"

#include "play_fixture.h"

namespace ember {
namespace {

using namespace std::chrono_literals;
using SilentPeerTest = PlayFixture;

TEST_F(SilentPeerTest, AFileAndARuntimeArchiveResumeWithRangeAfterTheStall) {
  FakeGameServer server(game_source(), runtime_source());
  server.add_account("alice", "secret1");
  const std::string game_file = "/client/files/data/maps/town.bin";
  const std::string archive = "/client/runtime/linux/files/wine-9.0-x86_64.tar.zst";
  server.stall_once(game_file);
  server.stall_once(archive);
  RecordingReporter recorder;
  PlayJob stalled = job({server.url()}, recorder);
  stalled.client_options.stall_timeout = 1s;

  run(stalled);

  ASSERT_TRUE(last(recorder).is<Phase::Started>()) << failure(recorder);
  for (const auto& [path, source] :
       {std::pair{game_file, game_source() / "data/maps/town.bin"},
        std::pair{archive, runtime_source() / "wine-9.0-x86_64.tar.zst"}}) {
    SCOPED_TRACE(path);
    const auto requests = server.requests_under(path);
    ASSERT_EQ(requests.size(), 2u);
    // The first attempt kept the half it got; only the rest is asked for again.
    const auto half = test::read_file(source).size() / 2;
    EXPECT_EQ(requests[0].range, "");
    EXPECT_EQ(requests[1].range, "bytes=" + std::to_string(half) + "-");
  }
  EXPECT_EQ(test::read_file(data() / "game/data/maps/town.bin"), std::string(300'000, 't'));
}

TEST_F(SilentPeerTest, ASilentFilesListFailsItsAttemptInsteadOfWaitingForever) {
  FakeGameServer server(game_source(), runtime_source());
  server.add_account("alice", "secret1");
  server.stall_once("/client/manifest.json");
  RecordingReporter recorder;
  PlayJob stalled = job({server.url()}, recorder);
  stalled.client_options.stall_timeout = 1s;

  run(stalled);

  ASSERT_TRUE(last(recorder).is<Phase::Failed>());
  EXPECT_EQ(failure(recorder).rfind("The game files list is damaged: ", 0), 0u)
      << failure(recorder);
}

// A closed window ends a Play within a second whatever request it waits on: the stop
// reaches the request under way, not only the next step.
TEST_F(SilentPeerTest, AStopEndsARequestThatTheServerLeavesUnanswered) {
  // The status path by its text: the resolver's header, which the test server pulls in,
  // takes the name STATUS for a macro.
  for (const char* path : {"/api/status", server_paths::LOGIN, server_paths::GAME_LIST}) {
    SCOPED_TRACE(path);
    FakeGameServer server(game_source(), runtime_source());
    server.add_account("alice", "secret1");
    server.hold_once(path);
    RecordingReporter recorder;
    const PlayJob play = job({server.url()}, recorder);
    std::thread closer([&] {
      test::eventually(10s, [&] { return server.held_arrived(); });
      std::this_thread::sleep_for(200ms);
      recorder.control->request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    run(play);
    const auto took = std::chrono::steady_clock::now() - started;
    closer.join();
    server.release_held();
    EXPECT_TRUE(server.held_arrived());
    // Generous beside the second it takes: the server would hold the answer for a minute.
    EXPECT_LT(took, 8s);
    EXPECT_TRUE(started_games_.empty());
  }
}

}  // namespace
}  // namespace ember
