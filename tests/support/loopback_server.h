#pragma once
// A real HTTP server on 127.0.0.1 for one test fixture, on a port the system picks.
// Handlers are cpp-httplib's, so a test can answer slowly, drop a connection mid-body
// or ignore Range exactly as a misbehaving server would.

#include <httplib.h>

#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "certificates.h"

namespace ember::test {

class LoopbackServer {
 public:
  LoopbackServer();                                                  // plain HTTP
  explicit LoopbackServer(std::unique_ptr<httplib::Server> server);  // e.g. an SSLServer
  // HTTPS with a certificate made at test time (see certificates.h).
  explicit LoopbackServer(const ServerCredentials& credentials);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  httplib::Server& http() { return *server_; }
  int port() const { return port_; }
  // "http://127.0.0.1:PORT" (or https for a TLS server).
  std::string url() const;
  // The same server by name: "http(s)://localhost:PORT".
  std::string localhost_url() const;
  // Begin serving; call after the handlers are registered.
  void start();
  void stop();

 private:
  void bind();

  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  int port_ = 0;
  std::thread thread_;
};

// A port on 127.0.0.1 that was just bound and closed again, so nothing listens on it:
// a server that is down, without leaving loopback.
int closed_loopback_port();
// "http://127.0.0.1:PORT" for such a port.
std::string unreachable_url();

}  // namespace ember::test
