#pragma once
// The game server's HTTP interface, served from folders: status, registration,
// sign-in, the two file lists and the files themselves (with Range), over HTTP or
// HTTPS. Runs until stop() is called from another thread.

#include <atomic>
#include <memory>
#include <string>

#include <httplib.h>

#include "account_store.h"
#include "base/result.h"
#include "published_folder.h"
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
  void install_routes();
  void serve_list(PublishedFolder* folder, const char* what, httplib::Response& res);
  void serve_file(PublishedFolder* folder, const httplib::Request& req, httplib::Response& res);
  void serve_index(PublishedFolder* folder, const httplib::Request& req, httplib::Response& res);
  // The file at `path`, whole or the range asked for; `relative` names it in errors.
  void send_file(const std::filesystem::path& path, const std::string& relative,
                 const httplib::Request& req, httplib::Response& res);
  void handle_register(const httplib::Request& req, httplib::Response& res);
  void handle_login(const httplib::Request& req, httplib::Response& res);

  ServerOptions options_;
  std::unique_ptr<httplib::Server> http_;
  std::atomic<bool> loop_over_ = false;
  std::unique_ptr<AccountStore> accounts_;
  std::unique_ptr<PublishedFolder> game_;
  std::unique_ptr<PublishedFolder> runtime_;
  int port_ = 0;
};

}  // namespace ember::devserver
