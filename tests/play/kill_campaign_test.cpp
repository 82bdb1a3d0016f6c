// The pipeline killed with SIGKILL again and again, at moments spread over the
// verification, the download of several files, the runtime's download and unpack and
// what follows it: every new run must continue where the last one was stopped, and at
// the end the game verifies, the runtime starts and no kept byte was fetched twice.
//
// Each run is a child process (play_kill_child) that prints every phase on a line; the
// test kills it once it has read the line its plan names, so the moments follow the
// pipeline's progress, not a clock.

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "byte_pattern.h"
#include "child_process.h"
#include "digest.h"
#include "files/list/manifest.h"
#include "files/verify/check_files.h"
#include "play_fixture.h"
#include "process_table.h"
#include "wine/provision_runtime.h"

namespace ember {
namespace {

// One kill: `delay` after the `nth` line starting with `prefix` was read in this run,
// or at once when a line starting with `guard` comes first: a run that has nothing
// left to do in the planned phase is stopped at the start of the next one.
struct Moment {
  const char* prefix;
  int nth;
  std::chrono::microseconds delay{0};
  const char* guard = nullptr;
  bool into_side_file = false;  // after the delay, wait until a side file holds bytes
};

struct RunResult {
  bool killed = false;
  std::string at;  // the prefix of the line the kill followed
  std::string last_line;
  std::vector<std::string> lines;
};

class KillCampaign : public PlayFixture {
 protected:
  // Starts the child, reads its lines and kills it at `moment` (none: runs to its end).
  // Each run writes its standard error to a file of its own, kept for the log of a
  // failed campaign and for the games the runs started.
  RunResult run_child(const std::string& url, const Moment* moment) {
    RunResult result;
    last_err_ = dir_ / ("child-" + std::to_string(runs_++) + ".err");
    test::ChildProcess child({PLAY_KILL_CHILD, url, data().string()}, {}, last_err_);
    EXPECT_TRUE(child.started());
    int seen = 0;
    while (const auto line = child.read_line()) {
      result.lines.push_back(*line);
      result.last_line = *line;
      if (moment == nullptr) continue;
      if (moment->guard != nullptr && line->starts_with(moment->guard)) {
        result.at = moment->guard;
        break;
      }
      if (line->starts_with(moment->prefix) && ++seen == moment->nth) {
        result.at = moment->prefix;
        std::this_thread::sleep_for(moment->delay);
        if (moment->into_side_file) wait_for_side_file_bytes();
        break;
      }
    }
    // A run that ended before the kill reached it is no kill.
    const int status = result.at.empty() ? child.wait() : child.kill();
    result.killed = status == 128 + SIGKILL;
    return result;
  }

  // Bytes are on their way into a side file: the kill leaves some to resume. Given up
  // after a while, as the file may have been finished meanwhile.
  void wait_for_side_file_bytes() {
    for (int look = 0; look < 20000; ++look) {
      for (const auto& [path, size] : side_files())
        if (size > 0) return;
      std::this_thread::yield();
    }
  }

  // Every side file left in the data folder, by the path the server serves it under.
  std::map<std::string, std::uint64_t> side_files() {
    std::map<std::string, std::uint64_t> out;
    const WineSetup setup = wine_setup_under(data(), {});
    for (const auto& [folder, prefix] :
         {std::pair{data() / "game", std::string("/client/files/")},
          std::pair{setup.download_dir(), std::string("/client/runtime/linux/files/")}}) {
      // The child may be renaming and creating files meanwhile: what vanishes is skipped.
      std::error_code error;
      for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
           it.increment(error)) {
        const std::string name = it->path().string();
        if (!name.ends_with(".part")) continue;
        const auto size = fs::file_size(it->path(), error);  // fails for all but a regular file
        if (error) {
          error.clear();
          continue;
        }
        const std::string relative = it->path().lexically_relative(folder).string();
        out[prefix + relative.substr(0, relative.size() - 5)] = size;
      }
    }
    return out;
  }

  // Several game files, large enough that a kill often lands in the middle of one,
  // and a runtime with a large member, so its unpack takes a while.
  void publish_large_game_and_runtime() {
    for (int i = 0; i < 6; ++i)
      test::write_file(game_source() / "data" / ("pack" + std::to_string(i) + ".bin"),
                       test::patterned(3u << 20, 10 + i));
    std::vector<test::TarMember> members = test::standin_wine_members();
    members.push_back(
        {test::TarMember::Kind::File, "lib/wine/large.dll", test::patterned(24u << 20, 99)});
    test::write_tar_zst(runtime_source() / "wine-9.0-x86_64.tar.zst", members);
  }

  // Every game file verifies against the list, the runtime starts, and nothing is left
  // over but side files a later download could resume.
  void expect_installed_and_tidy() {
    std::vector<FileEntry> files;
    for (const auto& item : fs::recursive_directory_iterator(game_source())) {
      if (!item.is_regular_file()) continue;
      const std::string content = test::read_file(item.path());
      files.push_back(FileEntry{fs::relative(item.path(), game_source()).string(), content.size(),
                                test::sha256_hex(content)});
    }
    auto missing = check_files(data() / "game", files, silent_reporter());
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_TRUE(missing->empty());
    EXPECT_EQ(test::read_file(data() / "game" / "d3d9.dll"), test::standin_file("d3d9.dll"));

    const WineSetup setup = wine_setup_under(data(), {{"PATH", "/usr/bin:/bin"}});
    const Outcome starts = check_wine_starts(setup);
    EXPECT_TRUE(starts) << starts.error();

    for (const auto& item : fs::recursive_directory_iterator(data())) {
      const std::string name = item.path().filename().string();
      EXPECT_FALSE(name.ends_with(".tmp")) << item.path();
      EXPECT_FALSE(name.ends_with(".unpacking")) << item.path();
      if (name.ends_with(".part")) {
        EXPECT_TRUE(item.is_regular_file()) << item.path();
      }
    }
  }

  // A game the last run started is not left behind.
  void end_started_games() {
    for (pid_t wrapper : test::game_wrappers_in(data() / "game")) ::kill(-wrapper, SIGKILL);
  }

  int runs_ = 0;
  fs::path last_err_;
};

// The plan, in pipeline order; each phase is killed several times, since a new run
// goes through the earlier phases again (verification on every run).
std::vector<Moment> kill_plan() {
  using std::chrono::microseconds;
  std::vector<Moment> plan;
  for (int nth : {1, 2, 5, 9}) plan.push_back({"checking", nth});
  // A moment after a file was finished, so the next one is part-way in.
  for (int i = 0; i < 12; ++i)
    plan.push_back({"downloading", 1, microseconds(500 + 700 * (i % 4)),
                    "busy Checking the Windows runtime", i % 2 == 0});
  // The runtime archive part-way down.
  for (int i = 0; i < 4; ++i)
    plan.push_back({"busy Checking the Windows runtime", 1, microseconds(2000 + 4000 * i),
                    "busy Unpacking", true});
  // The unpack reports each sixth or so of its input; it starts again on each run.
  for (int nth = 1; nth <= 6; ++nth)
    plan.push_back(
        {"busy Unpacking the Windows runtime", nth, microseconds(1000), "busy Starting the game"});
  // Once the runtime is in place: its start check and the d3d9.dll copy.
  for (int i = 0; i < 4; ++i)
    plan.push_back(
        {"busy Checking the Windows runtime", 1, microseconds(300 * i), "busy Starting the game"});
  return plan;
}

// The bytes the runs resumed and the bytes they fetched although a side file held them.
class ResumeLedger {
 public:
  explicit ResumeLedger(const FakeGameServer& server) : server_(server) {}

  // The first request of each kept file in the run just ended must start at its end.
  // In order of arrival: the answer to a killed run may be logged only later.
  void account(const std::map<std::string, std::uint64_t>& kept) {
    const auto requests = server_.arrivals();
    std::map<std::string, bool> first_seen;
    for (std::size_t i = requests_before_; i < requests.size(); ++i) {
      const auto& request = requests[i];
      const auto found = kept.find(request.path);
      if (found == kept.end() || first_seen[request.path]) continue;
      first_seen[request.path] = true;
      std::uint64_t from = 0;
      std::smatch match;
      if (std::regex_search(request.range, match, std::regex("bytes=(\\d+)-")))
        from = std::stoull(match[1]);
      resumed += std::min(from, found->second);
      if (from < found->second) {
        fetched_twice += found->second - from;
        std::printf("fetched again: %s, %llu bytes kept, asked from %llu\n", request.path.c_str(),
                    static_cast<unsigned long long>(found->second),
                    static_cast<unsigned long long>(from));
      }
    }
    requests_before_ = requests.size();
  }

  std::uint64_t resumed = 0;
  std::uint64_t fetched_twice = 0;

 private:
  const FakeGameServer& server_;
  std::size_t requests_before_ = 0;
};

TEST_F(KillCampaign, EveryRunAfterAKillContinuesAndNothingKeptIsFetchedAgain) {
  publish_large_game_and_runtime();
  FakeGameServer server(game_source(), runtime_source());
  server.add_account("alice", "secret1");
  const std::vector<Moment> plan = kill_plan();
  ASSERT_GE(plan.size(), 25u);

  int kills = 0;
  std::map<std::string, int> kills_at;
  ResumeLedger ledger(server);
  for (const Moment& moment : plan) {
    const auto kept = side_files();
    const RunResult run = run_child(server.url(), &moment);
    ledger.account(kept);
    // Where each run was stopped, for the log of a failed campaign.
    std::printf("%s %d: %s | %s\n", moment.prefix, moment.nth, run.killed ? "killed" : "ran",
                run.last_line.c_str());
    if (!run.killed) continue;  // the run got past this moment and finished
    ++kills;
    ++kills_at[run.at];
  }
  const auto kept = side_files();
  const RunResult last_run = run_child(server.url(), nullptr);
  ledger.account(kept);
  ASSERT_EQ(last_run.last_line, "started") << test::read_file(last_err_);

  std::printf("kill campaign: %d kills, %llu resumed bytes, %llu bytes fetched twice\n", kills,
              static_cast<unsigned long long>(ledger.resumed),
              static_cast<unsigned long long>(ledger.fetched_twice));
  for (const auto& [where, count] : kills_at)
    std::printf("  %d after \"%s\"\n", count, where.c_str());
  EXPECT_GE(kills, 25);
  EXPECT_EQ(ledger.fetched_twice, 0u);

  expect_installed_and_tidy();
  end_started_games();
}

}  // namespace
}  // namespace ember
