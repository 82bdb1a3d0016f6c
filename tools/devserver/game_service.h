#pragma once
// The game server's answers, served from folders: status, registration, sign-in, the
// two file lists, the files themselves (with Range) and their patch indexes. They are
// installed on an HTTP server the caller owns: the devserver's own listening server,
// or a test's loopback server that puts faults of its own in front of them.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <httplib.h>

#include "account_store.h"
#include "base/result.h"
#include "metadata_publisher.h"
#include "published_folder.h"
#include "server_options.h"

namespace ember::devserver {

// The session id a sign-in of `username` is answered with.
using SessionIds = std::function<Result<std::string>(std::string_view username)>;

// 32 random bytes in hexadecimal, whoever signs in: the server's own session ids.
Result<std::string> random_session_id(std::string_view username);

class GameService {
 public:
  // The accounts file and the digest caches live in options.data_dir, which is made
  // when missing. The session ids and the password hash's cost are the server's own
  // unless a test brings others.
  static Result<std::unique_ptr<GameService>> create(const ServerOptions& options,
                                                     SessionIds session_ids = random_session_id,
                                                     ScryptCost cost = {});

  // Installs the routes, the error answers and a pre-routing handler that keeps
  // cpp-httplib's own Range slicing away from the answers. A server that needs a
  // pre-routing handler of its own sets it afterwards and calls leave_ranges_to_routes
  // first thing in it.
  void install_routes(httplib::Server& http);

  AccountStore& accounts() { return *accounts_; }
  // The folders published as the game and as the Wine runtime; null when not.
  PublishedFolder* game() { return game_.get(); }
  PublishedFolder* runtime() { return runtime_.get(); }
  // The signed release over the lists; null when the options name no signing keys.
  MetadataPublisher* publisher() { return publisher_.get(); }
  // The lists as published now, by target name: what the signed targets must match.
  Result<Targets> current_targets();

 private:
  GameService(const ServerOptions& options, SessionIds session_ids);
  void serve_list(PublishedFolder* folder, const char* what, httplib::Response& res);
  void serve_file(PublishedFolder* folder, const httplib::Request& req, httplib::Response& res);
  void serve_index(PublishedFolder* folder, const httplib::Request& req, httplib::Response& res);
  // The file at `path`, whole or the range asked for; `relative` names it in errors.
  void send_file(const std::filesystem::path& path, const std::string& relative,
                 const httplib::Request& req, httplib::Response& res);
  void serve_metadata(const httplib::Request& req, httplib::Response& res);
  void handle_register(const httplib::Request& req, httplib::Response& res);
  void handle_login(const httplib::Request& req, httplib::Response& res);

  ServerOptions options_;
  SessionIds session_ids_;
  std::unique_ptr<AccountStore> accounts_;
  std::unique_ptr<PublishedFolder> game_;
  std::unique_ptr<PublishedFolder> runtime_;
  std::unique_ptr<MetadataPublisher> publisher_;
};

// This cpp-httplib slices every answer by the request's Range on its own, without
// checking the range against the content; the file handler does ranges itself, so
// nothing else may ever see one.
void leave_ranges_to_routes(const httplib::Request& req);

// Each published folder's list as a signed target: its server path without the
// leading "/" and the exact bytes it is answered with. A folder not published has none.
Result<Targets> targets_of(PublishedFolder* game, PublishedFolder* runtime);

// The text of a JSON document as the server publishes it, answered or written as a
// static file: indented by two, one line feed at the end.
std::string published_text(const nlohmann::json& document);

}  // namespace ember::devserver
