#include "fake_game_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "net/server_paths.h"

namespace ember::test {
namespace fs = std::filesystem;

namespace {

// What the devserver would be told on its command line for these folders and options;
// the lists carry the version "1" whatever the folders hold.
devserver::ServerOptions service_options(const fs::path& game_root, const fs::path& runtime_root,
                                         const FakeGameServer::Options& options,
                                         const fs::path& data_dir) {
  devserver::ServerOptions service;
  service.data_dir = data_dir;
  service.game_dir = game_root;
  service.runtime_dir = runtime_root;
  service.registration_open = options.registration_open;
  service.launcher_min = options.launcher_min;
  service.launcher_url = options.launcher_url;
  service.game_version = "1";
  service.runtime_version = "1";
  service.signing_keys = options.signing_keys;
  service.launch = {options.host, options.gateway_port, options.chat_port, options.instance_id};
  return service;
}

// The hash's strength is not what these tests are about: at the server's own cost
// each account and each sign-in takes a good part of a second under the sanitizers.
constexpr devserver::ScryptCost CHEAP_HASH{2, 1, 1};

}  // namespace

FakeGameServer::FakeGameServer(fs::path game_root, fs::path runtime_root, Options options)
    : game_root_(std::move(game_root)),
      runtime_root_(std::move(runtime_root)),
      options_(std::move(options)) {
  // The store numbers accounts from the next id its file names.
  write_file(data_ / "accounts.json",
             nlohmann::json{{"next_id", options_.account_id}, {"accounts", nlohmann::json::array()}}
                 .dump());
  auto service = devserver::GameService::create(
      service_options(game_root_, runtime_root_, options_, data_.path()),
      [](std::string_view username) { return Result<std::string>("S-" + std::string(username)); },
      CHEAP_HASH);
  if (!service) throw std::runtime_error("the game service does not start: " + service.error());
  service_ = std::move(*service);
  service_->install_routes(server_.http());
  install_faults();
  server_.http().set_logger([this](const auto& req, const auto& res) { log(req, res); });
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

void FakeGameServer::refuse_game_list(int status) {
  std::lock_guard lock(mutex_);
  game_list_refusal_ = status;
}

void FakeGameServer::answer(const std::string& path, std::optional<std::string> body) {
  std::lock_guard lock(mutex_);
  answers_[path] = std::move(body);
}

bool FakeGameServer::take_stall(const std::string& path) {
  std::lock_guard lock(mutex_);
  return stall_paths_.erase(path) != 0;
}

std::optional<std::string> FakeGameServer::body_of(const std::string& path) const {
  for (const auto& [list, folder] : {std::pair{server_paths::GAME_LIST, service_->game()},
                                     std::pair{server_paths::RUNTIME_LIST, service_->runtime()}}) {
    if (path != list) continue;
    auto document = folder->list();
    return document ? devserver::published_text(*document) : std::string();
  }
  for (const auto& [prefix, root] :
       {std::pair{std::string(server_paths::GAME_FILES) + "/", game_root_},
        std::pair{std::string(server_paths::RUNTIME_FILES) + "/", runtime_root_}}) {
    if (path.rfind(prefix, 0) == 0 && fs::is_regular_file(root / path.substr(prefix.size())))
      return read_file(root / path.substr(prefix.size()));
  }
  return std::nullopt;
}

void FakeGameServer::add_account(const std::string& username, const std::string& password) {
  auto added = service_->accounts().add_account(username, username + "@example.org", password);
  if (!added)
    ADD_FAILURE() << "cannot add the account " << username << ": " << added.failure().error;
}

bool FakeGameServer::has_account(const std::string& username) const {
  return service_->accounts().has_account(username);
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

// In front of the service's routes: every request is noted on arrival; a held one
// waits for the test, a stalled one sends half its body and then nothing, a refused or
// made-up list is answered here.
void FakeGameServer::install_faults() {
  server_.http().set_pre_routing_handler(
      [this](const httplib::Request& req, httplib::Response& res) {
        devserver::leave_ranges_to_routes(req);
        int refusal = 0;
        std::optional<std::optional<std::string>> answer;
        {
          std::unique_lock lock(mutex_);
          arrivals_.push_back({req.method, req.path, req.get_header_value("Range"), 0});
          if (hold_paths_.erase(req.path) != 0) {
            held_arrived_ = true;
            stop_changed_.wait_for(lock, std::chrono::seconds(60),
                                   [this] { return stopping_ || held_released_; });
          }
          refusal = game_list_refusal_;
          if (auto found = answers_.find(req.path); found != answers_.end()) answer = found->second;
        }
        if (req.method != "GET") return httplib::Server::HandlerResponse::Unhandled;
        if (answer) {
          res.status = *answer ? 200 : 404;
          res.set_content(answer->value_or(""), "application/json");
          return httplib::Server::HandlerResponse::Handled;
        }
        if (req.path == server_paths::GAME_LIST && refusal != 0) {
          res.status = refusal;
          return httplib::Server::HandlerResponse::Handled;
        }
        for (const auto& [list, made_up] :
             {std::pair{server_paths::GAME_LIST, &options_.game_list},
              std::pair{server_paths::RUNTIME_LIST, &options_.runtime_list}}) {
          if (req.path == list && !made_up->empty()) {
            res.set_content(*made_up, "application/json");
            return httplib::Server::HandlerResponse::Handled;
          }
        }
        if (!take_stall(req.path)) return httplib::Server::HandlerResponse::Unhandled;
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

}  // namespace ember::test
