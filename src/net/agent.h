#pragma once
// The libcurl side of a client: fixed settings, trust anchors, proxy and a small pool
// of easy handles whose connection caches let one worker reuse its connections. Copies
// of an ApiClient share one Agent; the pool is locked, so several threads may use it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/proxy_settings.h"
#include "net/transfer_sink.h"

namespace ember {

struct TransferRequest {
  std::string url;
  const std::string* post_body = nullptr;  // a JSON POST when set
  std::optional<std::uint64_t> range_from;
  std::optional<std::uint64_t> range_last;            // with range_from: its last byte, included
  std::optional<std::uint64_t> max_bytes_per_second;  // the player's download limit
  std::optional<std::uint64_t> expected_bytes;        // of the body, when the caller knows
  // The most the answer's body may bring; none: the sink's to bound. Each redirect's
  // body on the way has REDIRECT_BODY_LIMIT of its own.
  std::optional<std::uint64_t> max_body_bytes;
  // When set, asked about once a second whatever the server sends or leaves unsent, and
  // with each piece of a body: true ends the request.
  std::function<bool()> stop_requested;
};

struct TransferResult {
  // How the transfer ended, the first that holds in this order.
  enum class End {
    NoAnswer,       // no final response head arrived
    StoppedInData,  // on_data said stop
    Completed,      // curl finished without error
    StoppedInHead,  // on_head said stop
    BrokeOff,       // the answer began, then the transfer failed
  };
  End end = End::NoAnswer;
  // The answer's; with NoAnswer, that of a redirect whose body was too long, else 0.
  std::uint16_t status = 0;
  std::string error;  // why, for every end but Completed
  // A redirect's body passed REDIRECT_BODY_LIMIT, or the answer's passed the request's
  // max_body_bytes: NoAnswer before the answer's head, StoppedInData after.
  bool too_long = false;
  bool stopped = false;  // stop_requested said so: NoAnswer or BrokeOff
};

struct AgentSettings {
  std::string anchors_pem;
  ProxySettings proxy;
  bool plain_http_redirects = false;  // the base itself is a local http URL
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds head_timeout{30'000};
  std::chrono::milliseconds stall_timeout{60'000};
};

inline constexpr const char* USER_AGENT = "Emberfallow-Launcher/1";
inline constexpr std::size_t MAX_CHUNK = 256 * 1024;
// A redirect's body is only ever thrown away: more than a short page of it is a server
// that would send without end.
inline constexpr std::uint64_t REDIRECT_BODY_LIMIT = 64 * 1024;
// Redirects followed on the way to one answer at most.
inline constexpr int MAX_REDIRECTS = 10;

class Agent {
 public:
  explicit Agent(AgentSettings settings);
  ~Agent();
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  TransferResult perform(const TransferRequest& request, const TransferSink& sink) const;
  const AgentSettings& settings() const { return settings_; }

 private:
  struct HandleDeleter {
    void operator()(void* handle) const;
  };
  using Handle = std::unique_ptr<void, HandleDeleter>;

  Handle take_handle() const;
  void give_back(Handle handle) const;

  AgentSettings settings_;
  mutable std::mutex pool_mutex_;
  mutable std::vector<Handle> idle_;
};

}  // namespace ember
