#pragma once
// An in-process game server on 127.0.0.1 for pipeline and window tests. What it
// publishes (status, accounts, sign-in, the two files lists made from folders, the
// files with Range) is the devserver's own service (tools/devserver/game_service.h);
// this class only puts faults in front of it (a peer gone silent, an answer held
// back, a refused or made-up list) and logs every request, so a test can see what the
// launcher asked for.

#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "game_service.h"
#include "loopback_server.h"
#include "temp_dir.h"

namespace ember::test {

class FakeGameServer {
 public:
  // Taken at construction.
  struct Options {
    bool registration_open = true;
    std::string launcher_min = {};
    std::string launcher_url = {};
    std::string host = "gamehost";
    int gateway_port = 2180;
    int chat_port = 2191;
    long long instance_id = 481;
    long long account_id = 42;  // the first account's; the next ones count up from it
    // When not empty, served as the list instead of the one made from the folder: a
    // list no folder can give (a name spelt two ways, say).
    std::string game_list = {};
    std::string runtime_list = {};
    // When set, the lists are published signed with the keys in this folder (made on
    // first use), as the devserver's --signing-keys does.
    std::optional<std::filesystem::path> signing_keys = {};
  };

  struct Request {
    std::string method;
    std::string path;   // without the query
    std::string range;  // the Range header, empty when absent
    int status = 0;
  };

  // Serves game files from `game_root` and runtime files from `runtime_root`; the
  // lists are made from the folders' contents at each request.
  FakeGameServer(std::filesystem::path game_root, std::filesystem::path runtime_root,
                 Options options);
  FakeGameServer(std::filesystem::path game_root, std::filesystem::path runtime_root)
      : FakeGameServer(std::move(game_root), std::move(runtime_root), Options{}) {}

  ~FakeGameServer();

  std::string url() const { return server_.url(); }
  // The same server by name: "https://localhost:PORT".
  std::string localhost_url() const { return server_.localhost_url(); }
  // The first GET of `path` (a list, or a file under /client/files or
  // /client/runtime/linux/files) gets its head and the first half of its bytes, then
  // nothing more while the connection stays open: a peer gone silent mid-body.
  void stall_once(const std::string& path);
  // The first request for `path` waits before it is answered until release_held() (or
  // the server's end, or a bound that keeps a broken test from hanging the run): a
  // server that takes its time. held_arrived() tells when it is waiting.
  void hold_once(const std::string& path);
  bool held_arrived() const;
  void release_held();
  // From now on the game files list is answered with this status and no list.
  void refuse_game_list(int status);
  // From now on a GET of `path` is answered with exactly `body`, or 404 without one:
  // a list or a metadata file the publisher never signed, or one taken away.
  void answer(const std::string& path, std::optional<std::string> body);

  // The devserver's service behind the faults: its lists as signed targets, its
  // publisher of signed metadata.
  devserver::GameService& service() { return *service_; }

  // An account as if registered before the test, whatever the form's rules say of
  // its name or password. Sign-ins answer with the session id "S-<user name>".
  void add_account(const std::string& username, const std::string& password);
  bool has_account(const std::string& username) const;
  std::vector<Request> requests() const;
  // Every request as it arrived, status 0: also those whose client was gone before the
  // answer was written (the log above holds an answer only once it is sent).
  std::vector<Request> arrivals() const;
  // Requests whose path starts with `prefix`.
  std::vector<Request> requests_under(const std::string& prefix) const;

 private:
  void install_faults();
  // The bytes a GET of `path` answers with; nothing for a path this server has no body for.
  std::optional<std::string> body_of(const std::string& path) const;
  bool take_stall(const std::string& path);
  void log(const httplib::Request& req, const httplib::Response& res);

  std::filesystem::path game_root_;
  std::filesystem::path runtime_root_;
  Options options_;
  TempDir data_;  // the service's accounts file and digest caches
  std::unique_ptr<devserver::GameService> service_;
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::vector<Request> arrivals_;
  std::set<std::string> stall_paths_;
  std::set<std::string> hold_paths_;
  int game_list_refusal_ = 0;
  std::map<std::string, std::optional<std::string>> answers_;
  bool held_arrived_ = false;
  bool held_released_ = false;
  bool stopping_ = false;
  std::condition_variable stop_changed_;
  LoopbackServer server_;  // last: it stops before the service it answers with goes
};

}  // namespace ember::test
