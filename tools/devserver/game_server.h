#pragma once
// The devserver's listening server: the game server's answers (game_service.h) over
// HTTP or HTTPS, each request logged on standard error. Runs until stop() is called
// from another thread.

#include <atomic>
#include <memory>
#include <string>

#include <httplib.h>

#include "base/result.h"
#include "game_service.h"
#include "server_options.h"

namespace ember::devserver {

class GameServer {
 public:
  static Result<std::unique_ptr<GameServer>> create(const ServerOptions& options);

  // Binds the listening socket and returns the port in use.
  Result<int> bind();
  // Serves until stop(); returns false when the listen loop could not run.
  bool run();
  void stop();

  // "http://127.0.0.1:8787" style, valid after bind().
  std::string url() const;

 private:
  explicit GameServer(const ServerOptions& options);

  ServerOptions options_;
  std::unique_ptr<GameService> service_;
  std::unique_ptr<httplib::Server> http_;
  std::atomic<bool> loop_over_ = false;
  int port_ = 0;
};

}  // namespace ember::devserver
