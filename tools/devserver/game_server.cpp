#include "game_server.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include "base/system_error_text.h"
#include "request_log.h"

namespace ember::devserver {

GameServer::GameServer(const ServerOptions& options) : options_(options) {}

Result<std::unique_ptr<GameServer>> GameServer::create(const ServerOptions& options) {
  std::unique_ptr<GameServer> server(new GameServer(options));
  auto service = GameService::create(options);
  if (!service) return service.failure();
  server->service_ = std::move(*service);

  if (options.cert_file) {
    auto tls =
        std::make_unique<httplib::SSLServer>(options.cert_file->c_str(), options.key_file->c_str());
    if (!tls->is_valid()) {
      return Failure{ErrorCode::FileSystem, "cannot load the certificate " +
                                                options.cert_file->string() + " or the key " +
                                                options.key_file->string()};
    }
    server->http_ = std::move(tls);
  } else {
    server->http_ = std::make_unique<httplib::Server>();
  }
  server->service_->install_routes(*server->http_);
  server->http_->set_logger([](const httplib::Request& req, const httplib::Response& res) {
    write_log_line(request_log_line(req, res));
  });
  return server;
}

Result<int> GameServer::bind() {
  if (options_.port == 0) {
    port_ = http_->bind_to_any_port(options_.bind);
  } else {
    port_ = http_->bind_to_port(options_.bind, options_.port) ? options_.port : -1;
  }
  if (port_ <= 0) {
    return Failure{ErrorCode::FileSystem, "cannot listen on " + options_.bind + " port " +
                                              std::to_string(options_.port) + ": " +
                                              system_error_text(errno)};
  }
  return port_;
}

bool GameServer::run() {
  const bool served = http_->listen_after_bind();
  loop_over_ = true;
  return served;
}

// cpp-httplib stops only a loop that is already running: a stop that came between the
// bind and the loop's start (a quick SIGTERM after the "listening on" line) was lost,
// and the server then ran for ever. So the stop waits for the loop to run, or to have
// given up.
void GameServer::stop() {
  while (!http_->is_running() && !loop_over_)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  http_->stop();
}

std::string GameServer::url() const {
  std::string host =
      options_.bind.find(':') != std::string::npos ? "[" + options_.bind + "]" : options_.bind;
  return std::string(options_.cert_file ? "https" : "http") + "://" + host + ":" +
         std::to_string(port_);
}

}  // namespace ember::devserver
