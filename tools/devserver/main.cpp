// emberfallow-devserver: the game server interface served from folders, for
// development, the demo and end-to-end tests. See --help.

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <thread>

#include "atomic_file.h"
#include "game_server.h"
#include "request_log.h"
#include "root_chain.h"
#include "server_options.h"
#include "static_export.h"

using namespace ember::devserver;

namespace {

int complain(const std::string& sentence, int status) {
  std::fprintf(stderr, "emberfallow-devserver: %s\n", sentence.c_str());
  return status;
}

int generate_lists(const ServerOptions& options) {
  auto done = export_static_tree(options, *options.generate_lists);
  if (!done) return complain(done.error(), 1);
  std::printf("wrote %s\n", (*options.generate_lists / "client").c_str());
  return 0;
}

int rotate(const ServerOptions& options) {
  auto version = rotate_root(*options.signing_keys, Clock::now(), options.root_key);
  if (!version) return complain(version.error(), 1);
  std::printf(
      "wrote %s\n",
      (*options.signing_keys / "roots" / (std::to_string(*version) + ".root.json")).c_str());
  return 0;
}

// SIGINT and SIGTERM are taken by one thread that stops the server, so the listen
// loop ends normally and the process exits cleanly. They are blocked before any other
// thread exists, so every thread inherits the mask.
sigset_t block_stop_signals() {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  return stop_signals;
}

// Runs the listen loop until a stop signal arrives or the loop fails.
bool serve_until_stopped(GameServer& server, const sigset_t& stop_signals) {
  GameServer* running = &server;
  std::thread signal_thread([running, stop_signals] {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    running->stop();
  });
  bool served = running->run();
  // The thread waits in sigwait for exactly this signal: it wakes up, it is not killed.
  // NOLINTNEXTLINE(bugprone-bad-signal-to-kill-thread)
  if (!served) pthread_kill(signal_thread.native_handle(), SIGTERM);
  signal_thread.join();
  return served;
}

int serve(const ServerOptions& options) {
  const sigset_t stop_signals = block_stop_signals();
  auto server = GameServer::create(options);
  if (!server) return complain(server.error(), 1);
  auto port = (*server)->bind();
  if (!port) return complain(port.error(), 1);
  if (options.port_file) {
    auto written = write_file_atomically(*options.port_file, std::to_string(*port) + "\n");
    if (!written) return complain(written.error(), 1);
  }
  // Scripts and tests wait for this line: the socket is bound, so connections made
  // from now on are queued until the loop runs.
  std::printf("listening on %s\n", (*server)->url().c_str());
  std::fflush(stdout);

  const bool served = serve_until_stopped(**server, stop_signals);
  write_log_line(served ? "stopped" : "the listen loop failed");
  return served ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) return complain(options.error(), 2);
  if (options->help) {
    std::fputs(usage_text().c_str(), stdout);
    return 0;
  }
  if (options->rotate_root) return rotate(*options);
  if (options->generate_lists) return generate_lists(*options);
  return serve(*options);
}
