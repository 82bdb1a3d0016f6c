// Runs the whole Play pipeline once against a loopback game server, printing every
// phase on its own line as soon as it is reported, so a test can kill it with SIGKILL
// at a chosen moment and start it again.
//
//   play_kill_child SERVER_URL DATA_FOLDER

#include <cstdio>
#include <memory>
#include <string>

#include "play/run_play.h"
#include "progress/shared_state.h"
#include "wine/wine_setup.h"

namespace {

void print(const ember::Phase& phase) {
  using ember::Phase;
  if (const auto* busy = phase.get_if<Phase::Busy>()) {
    if (busy->percent)
      std::printf("busy %s %u%%\n", busy->text.c_str(), *busy->percent);
    else
      std::printf("busy %s\n", busy->text.c_str());
  } else if (const auto* checking = phase.get_if<Phase::Checking>()) {
    std::printf("checking %llu\n", static_cast<unsigned long long>(checking->index));
  } else if (const auto* downloading = phase.get_if<Phase::Downloading>()) {
    std::string file = downloading->file;
    if (downloading->patch) file += " (patch)";
    if (downloading->retry)
      file += " (retry " + std::to_string(downloading->retry->count) + ": " +
              downloading->retry->cause + ")";
    std::printf("downloading %s %llu\n", file.c_str(),
                static_cast<unsigned long long>(downloading->done));
  } else if (phase.get_if<Phase::Started>() != nullptr) {
    std::printf("started\n");
  } else if (const auto* failed = phase.get_if<Phase::Failed>()) {
    std::printf("failed %s\n", failed->text.c_str());
  }
  // Unbuffered in effect: the line must be out before the kill it may trigger.
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: play_kill_child SERVER_URL DATA_FOLDER\n");
    return 2;
  }
  const std::filesystem::path data = argv[2];
  auto state = std::make_shared<ember::SharedState>();
  ember::PlayJob job;
  job.servers = {argv[1]};
  job.username = "alice";
  job.password = "secret1";
  job.language = "en";
  job.game_dir = data / "game";
  job.reporter = ember::Reporter{state, [state] { print(*state->phase()); }};
  job.wine_setup = ember::wine_setup_under(data, {{"PATH", "/usr/bin:/bin"},
                                                  {"USER", "player"},
                                                  {"EMBERFALLOW_TEST_LOGIN", "alice:secret1"},
                                                  {"STANDIN_GAME_SECONDS", "0"}});
  ember::run_play(job);
  return 0;
}
