#pragma once
// An in-process game server on 127.0.0.1 for pipeline and window tests: status,
// accounts, sign-in, the two files lists generated from folders, and the files
// themselves with Range support. Every request is logged so a test can see what the
// launcher asked for.

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "digest.h"
#include "loopback_server.h"

namespace ember::test {

class FakeGameServer {
 public:
  struct Options {
    bool registration_open = true;
    std::string launcher_min;
    std::string launcher_url;
    std::string host = "gamehost";
    int gateway_port = 2180;
    int chat_port = 2191;
    long long instance_id = 481;
    long long account_id = 42;
    int manifest_status = 200;  // anything else: the game files list is refused
    // When not empty, served as the list instead of the one made from the folder: a
    // list no folder can give (a name spelt two ways, say).
    std::string game_list;
    std::string runtime_list;
  };

  struct Request {
    std::string method;
    std::string path;   // without the query
    std::string range;  // the Range header, empty when absent
    int status = 0;
  };

  // Serves game files from `game_root` and runtime files from `runtime_root`; the
  // lists are generated from the folders' contents at each request.
  FakeGameServer(std::filesystem::path game_root, std::filesystem::path runtime_root,
                 Options options);
  FakeGameServer(std::filesystem::path game_root, std::filesystem::path runtime_root)
      : FakeGameServer(std::move(game_root), std::move(runtime_root), Options{}) {}

  ~FakeGameServer();

  std::string url() const { return server_.url(); }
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
  Options& options() { return options_; }

  void add_account(const std::string& username, const std::string& password);
  bool has_account(const std::string& username) const;
  std::vector<Request> requests() const;
  // Every request as it arrived, status 0: also those whose client was gone before the
  // answer was written (the log above holds an answer only once it is sent).
  std::vector<Request> arrivals() const;
  // Requests whose path starts with `prefix`.
  std::vector<Request> requests_under(const std::string& prefix) const;

 private:
  void install_routes();
  void install_holds_and_stalls();
  void install_account_routes();
  void install_file_routes();
  // The bytes a GET of `path` answers with; nothing for a path this server has no body for.
  std::optional<std::string> body_of(const std::string& path) const;
  std::string game_list() const;
  std::string runtime_list() const;
  bool take_stall(const std::string& path);
  void log(const httplib::Request& req, const httplib::Response& res);

  std::filesystem::path game_root_;
  std::filesystem::path runtime_root_;
  Options options_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> accounts_;
  std::vector<Request> requests_;
  std::vector<Request> arrivals_;
  std::set<std::string> stall_paths_;
  std::set<std::string> hold_paths_;
  bool held_arrived_ = false;
  bool held_released_ = false;
  bool stopping_ = false;
  std::condition_variable stop_changed_;
  LoopbackServer server_;
};

// The list document for a folder: every regular file, with size and SHA-256.
std::string manifest_for_folder(const std::filesystem::path& root, const std::string& version,
                                const std::string& launcher_min = {},
                                const std::string& launcher_url = {});

}  // namespace ember::test
