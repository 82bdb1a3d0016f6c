#include "loopback_server.h"

#include <stdexcept>

namespace ember::test {

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()) {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
}

LoopbackServer::LoopbackServer(std::unique_ptr<httplib::Server> server)
    : server_(std::move(server)), tls_(true) {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
}

LoopbackServer::~LoopbackServer() { stop(); }

std::string LoopbackServer::url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void LoopbackServer::start() {
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // This cpp-httplib has no readiness wait; the socket is already bound, so
  // connections queue until the loop runs. Wait for it anyway so stop() is clean.
  while (!server_->is_running()) std::this_thread::yield();
}

void LoopbackServer::stop() {
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

}  // namespace ember::test
