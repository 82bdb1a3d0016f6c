#include "fake_game_server.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "net/server_paths.h"
#include "temp_dir.h"

namespace ember::test {
namespace fs = std::filesystem;

namespace {

std::string json_error(const std::string& sentence) {
  return nlohmann::json{{"error", sentence}}.dump();
}

}  // namespace

std::string manifest_for_folder(const fs::path& root, const std::string& version,
                                const std::string& launcher_min, const std::string& launcher_url) {
  std::vector<std::string> names;
  if (fs::exists(root)) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), root).string());
    }
  }
  // d3d9.dll and dxvk.conf sit at the top of a runtime list; sorting keeps lists stable.
  std::sort(names.begin(), names.end());
  nlohmann::json files = nlohmann::json::array();
  for (const auto& name : names) {
    files.push_back({{"path", name},
                     {"size", fs::file_size(root / name)},
                     {"sha256", sha256_of_file(root / name)}});
  }
  nlohmann::json doc{{"version", version}, {"files", files}};
  if (!launcher_min.empty()) doc["launcher_min"] = launcher_min;
  if (!launcher_url.empty()) doc["launcher_url"] = launcher_url;
  return doc.dump();
}

FakeGameServer::FakeGameServer(fs::path game_root, fs::path runtime_root, Options options)
    : game_root_(std::move(game_root)),
      runtime_root_(std::move(runtime_root)),
      options_(std::move(options)) {
  install_routes();
  server_.start();
}

FakeGameServer::~FakeGameServer() {
  // Stalled answers hold a server thread each; they must let go before the server stops.
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_changed_.notify_all();
}

void FakeGameServer::stall_once(const std::string& path) {
  std::lock_guard lock(mutex_);
  stall_paths_.insert(path);
}

void FakeGameServer::hold_once(const std::string& path) {
  std::lock_guard lock(mutex_);
  hold_paths_.insert(path);
}

bool FakeGameServer::held_arrived() const {
  std::lock_guard lock(mutex_);
  return held_arrived_;
}

void FakeGameServer::release_held() {
  {
    std::lock_guard lock(mutex_);
    held_released_ = true;
  }
  stop_changed_.notify_all();
}

bool FakeGameServer::take_stall(const std::string& path) {
  std::lock_guard lock(mutex_);
  return stall_paths_.erase(path) != 0;
}

std::string FakeGameServer::game_list() const {
  if (!options_.game_list.empty()) return options_.game_list;
  return manifest_for_folder(game_root_, "1", options_.launcher_min, options_.launcher_url);
}

std::string FakeGameServer::runtime_list() const {
  if (!options_.runtime_list.empty()) return options_.runtime_list;
  return manifest_for_folder(runtime_root_, "1");
}

std::optional<std::string> FakeGameServer::body_of(const std::string& path) const {
  if (path == server_paths::GAME_LIST) return game_list();
  if (path == server_paths::RUNTIME_LIST) return runtime_list();
  for (const auto& [prefix, root] :
       {std::pair{std::string(server_paths::GAME_FILES) + "/", game_root_},
        std::pair{std::string(server_paths::RUNTIME_FILES) + "/", runtime_root_}}) {
    if (path.rfind(prefix, 0) == 0 && fs::is_regular_file(root / path.substr(prefix.size())))
      return read_file(root / path.substr(prefix.size()));
  }
  return std::nullopt;
}

void FakeGameServer::add_account(const std::string& username, const std::string& password) {
  std::lock_guard lock(mutex_);
  accounts_[username] = password;
}

bool FakeGameServer::has_account(const std::string& username) const {
  std::lock_guard lock(mutex_);
  return accounts_.count(username) != 0;
}

std::vector<FakeGameServer::Request> FakeGameServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<FakeGameServer::Request> FakeGameServer::arrivals() const {
  std::lock_guard lock(mutex_);
  return arrivals_;
}

std::vector<FakeGameServer::Request> FakeGameServer::requests_under(
    const std::string& prefix) const {
  std::vector<Request> out;
  for (auto& r : requests())
    if (r.path.rfind(prefix, 0) == 0) out.push_back(r);
  return out;
}

void FakeGameServer::log(const httplib::Request& req, const httplib::Response& res) {
  std::lock_guard lock(mutex_);
  requests_.push_back({req.method, req.path, req.get_header_value("Range"), res.status});
}

void FakeGameServer::install_routes() {
  server_.http().set_logger([this](const auto& req, const auto& res) { log(req, res); });
  install_holds_and_stalls();
  install_account_routes();
  install_file_routes();
}

// Every request is noted on arrival; a held one waits for the test, a stalled one
// sends half its body and then nothing.
void FakeGameServer::install_holds_and_stalls() {
  auto& http = server_.http();
  http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    {
      std::unique_lock lock(mutex_);
      arrivals_.push_back({req.method, req.path, req.get_header_value("Range"), 0});
      if (hold_paths_.erase(req.path) != 0) {
        held_arrived_ = true;
        stop_changed_.wait_for(lock, std::chrono::seconds(60),
                               [this] { return stopping_ || held_released_; });
      }
    }
    if (req.method != "GET" || !take_stall(req.path))
      return httplib::Server::HandlerResponse::Unhandled;
    // Logged here: an answer broken off by the server never reaches the logger.
    res.status = 200;
    log(req, res);
    auto body = std::make_shared<std::string>(body_of(req.path).value_or(""));
    res.set_content_provider(
        body->size(), "application/octet-stream",
        [this, body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (offset == 0) sink.write(body->data(), body->size() / 2);
          // Then silence, with the connection open, until the test ends (or a bound
          // passes, so a broken test cannot hang the run).
          std::unique_lock lock(mutex_);
          stop_changed_.wait_for(lock, std::chrono::seconds(30), [this] { return stopping_; });
          return false;
        });
    return httplib::Server::HandlerResponse::Handled;
  });
}

void FakeGameServer::install_account_routes() {
  auto& http = server_.http();
  http.Get(server_paths::STATUS, [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(nlohmann::json{{"registration_open", options_.registration_open}}.dump(),
                    "application/json");
  });

  http.Post(server_paths::REGISTER, [this](const httplib::Request& req, httplib::Response& res) {
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("username") || !body.contains("password")) {
      res.status = 400;
      res.set_content(json_error("The request was not understood."), "application/json");
      return;
    }
    std::lock_guard lock(mutex_);
    auto name = body["username"].get<std::string>();
    if (!options_.registration_open || accounts_.count(name)) {
      res.status = 409;
      res.set_content(json_error("That user name is taken."), "application/json");
      return;
    }
    accounts_[name] = body["password"].get<std::string>();
    res.status = 201;
    res.set_content("{}", "application/json");
  });

  http.Post(server_paths::LOGIN, [this](const httplib::Request& req, httplib::Response& res) {
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    std::lock_guard lock(mutex_);
    if (!body.is_object() || !body.contains("username") || !body.contains("password") ||
        !accounts_.count(body["username"].get<std::string>()) ||
        accounts_[body["username"].get<std::string>()] != body["password"].get<std::string>()) {
      res.status = 401;
      res.set_content(json_error("Wrong user name or password."), "application/json");
      return;
    }
    nlohmann::json answer{{"session",
                           {{"session_id", "S-" + body["username"].get<std::string>()},
                            {"account_id", options_.account_id}}},
                          {"launch",
                           {{"host", options_.host},
                            {"gateway_port", options_.gateway_port},
                            {"chat_port", options_.chat_port},
                            {"instance_id", options_.instance_id}}}};
    res.set_content(answer.dump(), "application/json");
  });
}

void FakeGameServer::install_file_routes() {
  auto& http = server_.http();
  http.Get(server_paths::GAME_LIST, [this](const httplib::Request&, httplib::Response& res) {
    if (options_.manifest_status != 200) {
      res.status = options_.manifest_status;
      return;
    }
    res.set_content(game_list(), "application/json");
  });
  http.Get(server_paths::RUNTIME_LIST, [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(runtime_list(), "application/json");
  });
  // cpp-httplib's mount points answer Range requests with 206 on their own.
  http.set_mount_point(server_paths::RUNTIME_FILES, runtime_root_.string());
  http.set_mount_point(server_paths::GAME_FILES, game_root_.string());
}

}  // namespace ember::test
