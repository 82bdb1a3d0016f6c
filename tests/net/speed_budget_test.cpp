// The player's download limit as one budget: bytes wait for their time, and an idle
// spell (the plan, a retry's wait) saves up at most a quarter second of it, so the
// traffic after it does not burst past the limit.

#include "net/speed_budget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "loopback_server.h"
#include "net/api_client.h"
#include "net/concurrent_gets.h"

namespace ember {
namespace {

using namespace std::chrono_literals;
using Clock = SpeedBudget::Clock;

struct Step {
  std::chrono::milliseconds at;
  std::uint64_t received;          // in all, so far
  std::chrono::milliseconds wait;  // what the budget asks for then
};

struct BudgetCase {
  const char* name;
  std::vector<Step> steps;  // at 1000 bytes per second: a byte a millisecond
};

class SpeedBudgetSteps : public testing::TestWithParam<BudgetCase> {};

TEST_P(SpeedBudgetSteps, AsksForTheWaitOfTheBytesAhead) {
  const Clock::time_point start{};
  SpeedBudget budget(1000, start);
  for (const Step& step : GetParam().steps)
    EXPECT_EQ(budget.wait_before_reading(step.received, start + step.at), step.wait)
        << "at " << step.at.count() << " ms with " << step.received << " bytes";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpeedBudgetSteps,
    testing::Values(
        BudgetCase{"OnSchedule",
                   {{0ms, 0, 0ms}, {0ms, 500, 500ms}, {500ms, 500, 0ms}, {500ms, 1000, 500ms}}},
        BudgetCase{"IdleBeforeTheFirstByte", {{0ms, 0, 0ms}, {10s, 0, 0ms}, {10s, 2000, 1750ms}}},
        BudgetCase{"IdleBetweenTransfers",
                   {{0ms, 1000, 1000ms}, {1s, 1000, 0ms}, {5s, 1000, 0ms}, {5s, 3000, 1750ms}}},
        BudgetCase{
            "AShortPauseIsKeptWhole",
            {{0ms, 1000, 1000ms}, {1200ms, 1000, 0ms}, {1200ms, 1200, 0ms}, {1200ms, 1300, 100ms}}},
        BudgetCase{"ASlowServerSavesNoMore", {{0ms, 0, 0ms}, {2s, 500, 0ms}, {2s, 1000, 250ms}}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The same through real transfers: 32 bodies of 32 KiB, each small enough to arrive in
// one burst, asked for after the budget sat idle for 1.5 s. At 512 KiB/s the megabyte
// takes 2 s less the quarter second saved; a budget that had saved the idle time
// would let three quarters of it through at once. Only a lower bound: a loaded machine
// can only make it slower.
TEST(SpeedBudgetTransfers, AnIdleSpellDoesNotLetTheNextBodiesBurst) {
  constexpr std::size_t BODY = 32 * 1024;
  constexpr int BODIES = 32;
  test::LoopbackServer server;
  const std::string body(BODY, 'b');
  server.http().Get(R"(/f/\d+)", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(body, "application/octet-stream");
  });
  server.start();
  ApiClient client = make_client(server.url());
  client.download_limit = 512 * 1024;
  ConcurrentGets gets(client);
  std::this_thread::sleep_for(1500ms);  // the plan, or a retry's wait

  const TransferSink sink{[](std::uint16_t status) { return status == 200; },
                          [](const char*, std::size_t) { return true; }};
  const auto started = Clock::now();
  int next = 0;
  int ended = 0;
  while (ended < BODIES) {
    while (next < BODIES && gets.room() > 0) {
      gets.start(static_cast<ConcurrentGets::Id>(next), "/f/" + std::to_string(next), std::nullopt,
                 BODY, sink);
      ++next;
    }
    for (const auto& end : gets.run_for(100ms)) {
      EXPECT_EQ(end.outcome.kind, StreamOutcome::Kind::Finished) << end.outcome.error;
      ++ended;
    }
  }
  EXPECT_EQ(gets.received(), BODY * BODIES);
  EXPECT_GE(Clock::now() - started, 1250ms);
}

}  // namespace
}  // namespace ember
