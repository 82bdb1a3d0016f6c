#pragma once
// Many streaming GETs in flight at once through one libcurl multi handle, driven by
// the caller's loop on one thread. Over HTTP/2 (offered by the server during the TLS
// handshake) the transfers share one connection; otherwise they spread over a small
// pool of HTTP/1.1 keep-alive connections. On a network with real round trips this is
// what makes many small files cheap: each file no longer waits for the one before.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "net/speed_budget.h"
#include "net/stream_get.h"
#include "net/transfer_sink.h"

namespace ember {

class ConcurrentGets {
 public:
  using Id = std::uint64_t;
  struct Ended {
    Id id;
    StreamOutcome outcome;
  };

  // HTTP/1.1 connections to the server at most, as browsers keep.
  static constexpr std::size_t POOL_CONNECTIONS = 6;
  // Transfers in flight over one HTTP/2 connection; curl's own stream limit.
  static constexpr std::size_t MULTIPLEXED_IN_FLIGHT = 100;

  // Takes the client's agent (trust, proxy, time limits) and its download limit, which
  // holds for all transfers together.
  explicit ConcurrentGets(const ApiClient& client);
  ~ConcurrentGets();
  ConcurrentGets(const ConcurrentGets&) = delete;
  ConcurrentGets& operator=(const ConcurrentGets&) = delete;

  // How many more may start now: the pool's size until an answer has come over
  // HTTP/2, then as many as one connection multiplexes.
  std::size_t room() const;
  std::size_t running() const;

  // Starts a GET of the base URL + path_and_query, from `range_from` when given; the
  // body goes to `sink`, which must outlive the transfer's end. `expected_bytes` sizes
  // the receive buffer. `range_last` ends the range at that byte (included). Redirects
  // are followed; one whose body passes 64 KiB ends the transfer as NoAnswer.
  void start(Id id, std::string_view path_and_query, std::optional<std::uint64_t> range_from,
             std::optional<std::uint64_t> expected_bytes, const TransferSink& sink,
             std::optional<std::uint64_t> range_last = std::nullopt);

  // Moves the transfers on for at most `wait` and returns those that ended meanwhile.
  // While the download limit is ahead of schedule nothing is read, so the server's
  // sending is held back by the connection's own flow control.
  std::vector<Ended> run_for(std::chrono::milliseconds wait);

  // Ends every transfer under way; each comes back from the next run_for as broken off.
  void stop_all();

  // Bytes of answers' bodies handed to sinks so far, over all transfers.
  std::uint64_t received() const { return received_; }

 private:
  struct Transfer;
  struct MultiDeleter {
    void operator()(void* multi) const;
  };

  std::vector<Ended> collect_finished();
  void end_past_limits(std::vector<Ended>& ended);
  std::chrono::steady_clock::duration ahead_of_limit();
  void hold_back(std::chrono::steady_clock::duration pause);
  void keep_to_limit();
  void remove(Transfer& transfer);

  ApiClient client_;
  std::unique_ptr<void, MultiDeleter> multi_;
  std::vector<std::unique_ptr<Transfer>> transfers_;  // under way, or ended but not returned
  std::vector<Ended> ended_early_;                    // could not start, or stopped
  std::uint64_t received_ = 0;
  bool multiplexed_ = false;
  std::optional<SpeedBudget> budget_;  // with the player's download limit
};

}  // namespace ember
