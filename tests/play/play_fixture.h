#pragma once
// The pipeline's test bench: a game and a runtime for the loopback game server to
// publish, a data folder of the test's own, the stand-in Wine, and the worker run on
// the test's thread with every game it starts killed at the end.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "env_guard.h"
#include "eventually.h"
#include "fake_game_server.h"
#include "play/run_play.h"
#include "recording_reporter.h"
#include "runtime_builder.h"
#include "store/keyring.h"
#include "store/settings_saver.h"
#include "temp_dir.h"

namespace ember {

namespace fs = std::filesystem;
using test::FakeGameServer;
using test::RecordingReporter;

// The busy sentences in the order the worker reported them.
inline std::vector<std::string> busy_texts(const RecordingReporter& r) {
  std::vector<std::string> out;
  for (const auto& busy : r.all<Phase::Busy>()) out.push_back(busy.text);
  return out;
}

inline bool saw_downloading(const RecordingReporter& r) {
  return !r.all<Phase::Downloading>().empty();
}

class PlayFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    test::write_file(game_source() / "vyr_client.exe", "MZ stand-in client");
    test::write_file(game_source() / "data/maps/town.bin", std::string(300'000, 't'));
    test::write_file(game_source() / "data/lang/en.txt", "hello");
    fs::create_directories(runtime_source());
    test::write_tar_zst(runtime_source() / "wine-9.0-x86_64.tar.zst", test::standin_wine_members());
    test::write_file(runtime_source() / "d3d9.dll", test::standin_file("d3d9.dll"));
    test::write_file(runtime_source() / "dxvk.conf", test::standin_file("dxvk.conf"));
    // Settings go to the test's own folder through the job's saver; no keyring answers
    // on this bus address, so a developer's own keyring is never touched.
    environment_.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus").string());
  }

  void TearDown() override {
    for (pid_t group : started_games_) kill(-group, SIGKILL);
  }

  fs::path game_source() const { return dir_ / "server-game"; }
  fs::path runtime_source() const { return dir_ / "server-runtime"; }
  fs::path data() const { return dir_ / "data"; }
  fs::path settings_file() const { return dir_ / "config/Emberfallow/launcher.json"; }

  PlayJob job(std::vector<std::string> servers, const RecordingReporter& recorder) {
    PlayJob job;
    job.servers = std::move(servers);
    job.username = "alice";
    job.email = "alice@example.org";
    job.password = "secret1";
    job.language = "en";
    job.game_dir = data() / "game";
    job.reporter = recorder.reporter();
    job.control = recorder.control;
    job.threads = &threads_;
    job.remember = true;
    Environment environment{{"PATH", "/usr/bin:/bin"},
                            {"USER", "player"},
                            {"LD_PRELOAD", "/nonexistent/libpreload.so"},
                            {"EMBERFALLOW_TEST_LOGIN", "alice:secret1"},
                            {"WINESERVER", "/nonexistent/wineserver"},
                            {"WINELOADER", "/nonexistent/wine"},
                            {"WINEDLLPATH", "/nonexistent/lib/wine"},
                            {"STANDIN_GAME_SECONDS", "30"}};
    job.wine_setup = wine_setup_under(data(), environment);
    // The test's own config folder; the keyring is the session's, which the fixture
    // points at a bus address where nothing answers.
    job.settings_saver = std::make_shared<SettingsSaver>(dir_ / "config" / "Emberfallow",
                                                         std::make_shared<SecretServiceKeyring>());
    return job;
  }

  // Runs the worker and returns what it wrote to standard error.
  std::string run(const PlayJob& job) {
    ::testing::internal::CaptureStderr();
    run_play(job);
    std::string err = ::testing::internal::GetCapturedStderr();
    std::smatch match;
    if (std::regex_search(err, match, std::regex("game wrapper started, pid (\\d+)")))
      started_games_.push_back(static_cast<pid_t>(std::stol(match[1])));
    return err;
  }

  std::string wait_for_game_log() {
    std::string log;
    test::eventually(std::chrono::seconds(20), [&] {
      log = test::read_file(data() / "game.log");
      return log.find("cwd:") != std::string::npos && log.find("WINEPREFIX") != std::string::npos;
    });
    return log;
  }

  test::TempDir dir_;
  test::EnvGuard environment_;
  std::vector<pid_t> started_games_;
  // The window's owner of threads: the games' reapers run here.
  ThreadOwner threads_;
};

inline Phase last(const RecordingReporter& r) { return r.phases->back(); }

inline std::string failure(const RecordingReporter& r) {
  const Phase phase = last(r);
  const auto* failed = phase.get_if<Phase::Failed>();
  return failed ? failed->text : "(no failure: the last phase was not Failed)";
}

}  // namespace ember
