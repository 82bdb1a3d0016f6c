/*
 * Answers the game server's HTTP routes: status, registration and login against the account store,
 * the game and runtime file lists, signed metadata, patch indexes and the files themselves. create
 * checks the options, makes the data folder and opens the accounts, the published folders and,
 * with signing keys, the metadata publisher. install_routes binds each route to a handler
 * capturing this object, so the service must outlive the server it is installed on. Error answers
 * are JSON objects with one "error" sentence, and files go out through send_file, which handles a
 * single byte range and an optional rate limit.
 */
#include "game_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "base/system_error_text.h"
#include "base/unique_fd.h"
#include "byte_range.h"
#include "net/server_paths.h"
#include "request_log.h"
#include "safe_path.h"

namespace ember::devserver {
namespace {

// Bodies above 16 KiB are refused by the library before any handler runs, and the error handler
// below then gives them the 413 sentence.
constexpr std::size_t MAX_REQUEST_BODY = 16 * 1024;
constexpr int MAX_JSON_DEPTH = 16;
// 256 KiB per read without a rate limit, and the upper bound of a chunk under one.
constexpr std::size_t CHUNK = 256 * 1024;

void answer_error(httplib::Response& res, int status, const std::string& sentence) {
  res.status = status;
  res.set_content(nlohmann::json{{"error", sentence}}.dump(), "application/json");
}

void answer_json(httplib::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  // Success answers use published_text's indented, newline-ended form, while error answers are
  // compact.
  res.set_content(published_text(body), "application/json");
}

// nlohmann builds and frees documents recursively; a body of a few thousand "["
// must not get that far.
bool nesting_within(const std::string& text, int limit) {
  // Counts brackets outside strings only, tracking backslash escapes so that an escaped quote does
  // not end a string; with a limit of 16, "[[[..." fails at the 17th bracket. Unbalanced text can
  // leave depth negative, and the parser then rejects it.
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// The string members a form request must carry, or the sentence saying what is off.
Result<std::vector<std::string>> form_members(const httplib::Request& req,
                                              const std::vector<std::string>& names) {
  std::string expected;
  // For {"username", "password"} this builds the two names, each quoted and joined by ", ", for
  // the one sentence every rejection shares.
  for (const auto& name : names) expected += (expected.empty() ? "\"" : ", \"") + name + "\"";
  Failure bad{ErrorCode::InvalidInput,
              "The request must be a JSON object with the text members " + expected + "."};
  if (!nesting_within(req.body, MAX_JSON_DEPTH)) return bad;
  auto doc = nlohmann::json::parse(req.body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return bad;
  std::vector<std::string> values;
  for (const auto& name : names) {
    auto found = doc.find(name);
    // A missing member and one of another type, such as a number, get the same answer; extra
    // members are ignored.
    if (found == doc.end() || !found->is_string()) return bad;
    values.push_back(found->get<std::string>());
  }
  return values;
}

std::string fallback_sentence(int status) {
  switch (status) {
    case 400: return "The request could not be understood.";
    case 404: return "There is nothing at this address.";
    case 413: return "The request is too large.";
    case 416: return "The Range header of the request cannot be read.";
    // Any other status gets the generic sentence with its number, e.g. "The server refused the
    // request (403)."
    default: return "The server refused the request (" + std::to_string(status) + ").";
  }
}

}  // namespace

// The argument is ignored: the id is random_hex(32) whatever the user name.
Result<std::string> random_session_id(std::string_view) { return random_hex(32); }

void leave_ranges_to_routes(const httplib::Request& req) {
  // Emptying the library's parsed ranges keeps it from cutting answers by them itself, since
  // send_file reads the Range header on its own; the cast is needed because the pre-routing hook
  // only gets a const request.
  const_cast<httplib::Request&>(req).ranges.clear();
}

std::string published_text(const nlohmann::json& document) { return document.dump(2) + "\n"; }

Result<Targets> targets_of(PublishedFolder* game, PublishedFolder* runtime) {
  Targets targets;
  const std::pair<PublishedFolder*, const char*> lists[] = {{game, server_paths::GAME_LIST},
                                                            {runtime, server_paths::RUNTIME_LIST}};
  for (const auto& [folder, path] : lists) {
    if (!folder) continue;
    auto list = folder->list();
    if (!list) return list.failure();
    // Keys drop the route's first character, its leading "/"; a null folder adds no key, so with
    // neither folder the targets are empty.
    targets[std::string(path).substr(1)] = published_text(*list);
  }
  return targets;
}

Result<Targets> GameService::current_targets() { return targets_of(game_.get(), runtime_.get()); }

GameService::GameService(const ServerOptions& options, SessionIds session_ids)
    : options_(options), session_ids_(std::move(session_ids)) {}

Result<std::unique_ptr<GameService>> GameService::create(const ServerOptions& options,
                                                         SessionIds session_ids, ScryptCost cost) {
  // The keys-folder check runs before anything is created on disk.
  if (auto apart = check_keys_folder_apart(options); !apart) return apart.failure();
  std::unique_ptr<GameService> service(new GameService(options, std::move(session_ids)));
  std::error_code ec;
  std::filesystem::create_directories(options.data_dir, ec);
  if (ec)
    return Failure::of_system(ec,
                              "cannot create " + options.data_dir.string() + ": " + ec.message());

  auto accounts = AccountStore::open(options.data_dir / "accounts.json", cost);
  if (!accounts) return accounts.failure();
  service->accounts_ = std::move(*accounts);

  auto warn = [](const std::string& line) { write_log_line("warning: " + line); };
  // The handlers below treat a null folder as one not published and answer 404.
  service->game_ = published_game(options, warn);
  service->runtime_ = published_runtime(options, warn);
  // Without signing keys publisher_ stays empty, and every metadata request gets 404.
  if (options.signing_keys) {
    auto publisher = MetadataPublisher::open(*options.signing_keys, options.data_dir);
    if (!publisher) return publisher.failure();
    service->publisher_ = std::move(*publisher);
  }
  return service;
}

void GameService::install_routes(httplib::Server& http) {
  http.set_payload_max_length(MAX_REQUEST_BODY);
  // Returning Unhandled lets routing go on to the matching handler once the ranges are cleared.
  http.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    leave_ranges_to_routes(req);
    return httplib::Server::HandlerResponse::Unhandled;
  });
  http.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        // Answers the handlers made already carry their own sentence.
        if (!res.body.empty() || res.content_length_ > 0) {
          // content_length_ covers answers sent through a content provider, whose body string
          // stays empty.
          return httplib::Server::HandlerResponse::Unhandled;
        }
        // The status that the library or handler set is kept and only the body is filled in, e.g.
        // the 404 sentence for an unknown address.
        answer_error(res, res.status, fallback_sentence(res.status));
        return httplib::Server::HandlerResponse::Handled;
      }));
  http.Get(server_paths::STATUS, [this](const httplib::Request&, httplib::Response& res) {
    answer_json(
        res, 200,
        {{"registration_open", options_.registration_open}, {"server", "emberfallow-devserver"}});
  });
  http.Post(server_paths::REGISTER, [this](const httplib::Request& req, httplib::Response& res) {
    handle_register(req, res);
  });
  http.Post(server_paths::LOGIN, [this](const httplib::Request& req, httplib::Response& res) {
    handle_login(req, res);
  });
  http.Get(
      std::string(server_paths::METADATA_FOLDER) + "/(.+)",
      [this](const httplib::Request& req, httplib::Response& res) { serve_metadata(req, res); });
  http.Get(server_paths::GAME_LIST, [this](const httplib::Request&, httplib::Response& res) {
    serve_list(game_.get(), "game files", res);
  });
  http.Get(server_paths::RUNTIME_LIST, [this](const httplib::Request&, httplib::Response& res) {
    serve_list(runtime_.get(), "Linux runtime", res);
  });
  // Registered first: the index of a large file, by that file's digest (under
  // server_paths::PATCH_INDEX_FOLDER, its dot escaped).
  const std::string runtime_files = server_paths::RUNTIME_FILES;
  const std::string game_files = server_paths::GAME_FILES;
  // cpp-httplib tries GET patterns in the order they were registered, so otherwise the catch-all
  // "/(.+)" routes below would also take these addresses.
  http.Get(runtime_files + R"(/\.patch-index/([0-9a-f]{64}))",
           [this](const httplib::Request& req, httplib::Response& res) {
             serve_index(runtime_.get(), req, res);
           });
  http.Get(game_files + R"(/\.patch-index/([0-9a-f]{64}))",
           [this](const httplib::Request& req, httplib::Response& res) {
             serve_index(game_.get(), req, res);
           });
  http.Get(runtime_files + "/(.+)", [this](const httplib::Request& req, httplib::Response& res) {
    serve_file(runtime_.get(), req, res);
  });
  http.Get(game_files + "/(.+)", [this](const httplib::Request& req, httplib::Response& res) {
    serve_file(game_.get(), req, res);
  });
}

void GameService::handle_register(const httplib::Request& req, httplib::Response& res) {
  // Checked before the body is read, so a closed server answers 403 even to a malformed request.
  if (!options_.registration_open) {
    answer_error(res, 403, "Registration is closed on this server.");
    return;
  }
  auto form = form_members(req, {"username", "email", "password"});
  if (!form) {
    answer_error(res, 400, form.error());
    return;
  }
  auto outcome = accounts_->register_account((*form)[0], (*form)[1], (*form)[2]);
  if (!outcome) {
    // The store's failure carries its own HTTP status and sentence.
    answer_error(res, outcome.failure().status, outcome.failure().error);
    return;
  }
  answer_json(res, 201, {{"account_id", *outcome}});
}

void GameService::handle_login(const httplib::Request& req, httplib::Response& res) {
  auto form = form_members(req, {"username", "password"});
  if (!form) {
    answer_error(res, 400, form.error());
    return;
  }
  auto account = accounts_->sign_in((*form)[0], (*form)[1]);
  if (!account) {
    // One sentence for a wrong user name and a wrong password alike.
    answer_error(res, 401, "The user name or the password is not correct.");
    return;
  }
  // A session id is made only after the password check succeeds; failing to make one is a 500.
  auto token = session_ids_((*form)[0]);
  if (!token) {
    answer_error(res, 500, token.error());
    return;
  }
  const LaunchValues& launch = options_.launch;
  answer_json(res, 200,
              {{"session", {{"session_id", *token}, {"account_id", *account}}},
               {"launch",
                {{"host", launch.host},
                 {"gateway_port", launch.gateway_port},
                 {"chat_port", launch.chat_port},
                 {"instance_id", launch.instance_id}}}});
}

void GameService::serve_list(PublishedFolder* folder, const char* what, httplib::Response& res) {
  if (!folder) {
    answer_error(res, 404, std::string("This server publishes no ") + what + ".");
    return;
  }
  auto list = folder->list();
  if (!list) {
    // A list that cannot be made is logged as well as answered, since the cause lies on the
    // server.
    write_log_line("error: " + list.error());
    answer_error(res, 500, "The " + std::string(what) + " list cannot be made: " + list.error());
    return;
  }
  answer_json(res, 200, *list);
}

void GameService::serve_metadata(const httplib::Request& req, httplib::Response& res) {
  if (!publisher_) {
    answer_error(res, 404, "This server publishes no signed metadata.");
    return;
  }
  const std::string name = req.matches[1];
  // The targets are passed as a callback, so the lists are only built if the publisher calls it.
  auto text = publisher_->file(
      name, [this] { return current_targets(); }, Clock::now());
  if (!text) {
    write_log_line("error: " + text.error());
    answer_error(res, 500, "The signed metadata cannot be made: " + text.error());
    return;
  }
  // A successful result can still be empty when there is no metadata of that name, which is
  // answered 404 rather than 500.
  if (!*text) {
    answer_error(res, 404, "There is no metadata " + name + " on this server.");
    return;
  }
  res.status = 200;
  res.set_content(**text, "application/json");
}

void GameService::serve_index(PublishedFolder* folder, const httplib::Request& req,
                              httplib::Response& res) {
  std::string digest = req.matches[1];
  // The route's pattern admits only 64 lower-case hex digits, so digest is never empty here.
  auto path = folder ? folder->indexes().stored(digest) : std::nullopt;
  if (!path) {
    answer_error(res, 404, "There is no patch index for " + digest + " on this server.");
    return;
  }
  send_file(*path, "the patch index " + digest, req, res);
}

void GameService::serve_file(PublishedFolder* folder, const httplib::Request& req,
                             httplib::Response& res) {
  std::string relative = req.matches[1];
  // resolve_served_file decides whether relative names a servable file under the folder's root;
  // when it gives no path, the answer is 404 with the name as asked.
  auto path = folder ? resolve_served_file(folder->root(), relative) : std::nullopt;
  if (!path) {
    answer_error(res, 404, "There is no file " + relative + " on this server.");
    return;
  }
  send_file(*path, relative, req, res);
}

void GameService::send_file(const std::filesystem::path& path_on_disk, const std::string& relative,
                            const httplib::Request& req, httplib::Response& res) {
  const std::filesystem::path* path = &path_on_disk;
  // Shared with the content provider, which may read after this function returned.
  auto file = std::make_shared<UniqueFd>(::open(path->c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  // fstat on the opened descriptor gives the size of the very file that will be read, even if the
  // name is replaced meanwhile.
  if (!file->valid() || ::fstat(file->get(), &info) != 0) {
    answer_error(res, 500, "The file " + relative + " cannot be read.");
    return;
  }
  auto size = static_cast<std::uint64_t>(info.st_size);
  ByteRange range = parse_byte_range(req.get_header_value("Range"), size);
  if (range.kind == ByteRange::Kind::Unsatisfiable) {
    res.set_header("Content-Range", "bytes */" + std::to_string(size));
    answer_error(
        res, 416,
        "The requested range lies outside " + relative + " (" + std::to_string(size) + " bytes).");
    return;
  }
  std::uint64_t first = 0;
  std::uint64_t length = size;
  res.status = 200;
  if (range.kind == ByteRange::Kind::Partial) {
    first = range.first;
    // Both ends are included, so bytes=100-199 gives a length of 100.
    length = range.last - range.first + 1;
    res.status = 206;
    res.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                        std::to_string(range.last) + "/" + std::to_string(size));
  }
  res.set_header("Accept-Ranges", "bytes");
  // Only a whole empty file reaches this, since a Partial range spans at least one byte; it gets
  // an empty 200 body.
  if (length == 0) {
    res.set_content("", "application/octet-stream");
    return;
  }
  // With a rate limit, each chunk waits until the answer is back on schedule; the
  // wait happens on the worker thread serving this one answer.
  std::uint64_t rate = static_cast<std::uint64_t>(options_.max_rate_kib) * 1024;
  // One tenth of a second's worth per chunk, kept within 4 KiB to 256 KiB: a limit of 100 KiB/s
  // gives 102400 / 10 = 10240 bytes.
  std::size_t chunk =
      rate > 0 ? static_cast<std::size_t>(std::clamp<std::uint64_t>(rate / 10, 4096, CHUNK))
               : CHUNK;
  auto started = std::chrono::steady_clock::now();
  res.set_content_provider(
      static_cast<std::size_t>(length), "application/octet-stream",
      [file, first, rate, chunk, started](std::size_t offset, std::size_t wanted,
                                          httplib::DataSink& sink) {
        if (rate > 0) {
          // offset counts the bytes already sent, so at 102400 bytes per second the chunk at
          // offset 204800 waits until two seconds after the start.
          std::this_thread::sleep_until(started +
                                        std::chrono::microseconds(offset * 1'000'000ull / rate));
        }
        std::vector<char> buffer(std::min(wanted, chunk));
        // offset is relative to the answer, so the read starts at first + offset in the file;
        // pread leaves the descriptor's own position untouched.
        ssize_t got =
            ::pread(file->get(), buffer.data(), buffer.size(), static_cast<off_t>(first + offset));
        // A file that shrank under us: end the answer early rather than send garbage.
        if (got <= 0) return false;
        // The sink's result is returned, so a write the client no longer takes ends the answer.
        return sink.write(buffer.data(), static_cast<std::size_t>(got));
      });
}

}  // namespace ember::devserver
