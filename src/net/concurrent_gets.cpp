#include "net/concurrent_gets.h"

#include <curl/curl.h>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>

#include "net/agent.h"
#include "net/curl_global.h"
#include "net/stream_outcome.h"
#include "net/transfer_state.h"

namespace ember {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto LONGEST_PAUSE = std::chrono::milliseconds(100);

StreamOutcome no_answer(std::string_view detail) {
  StreamOutcome outcome;
  outcome.kind = StreamOutcome::Kind::NoAnswer;
  outcome.error = no_answer_message(detail);
  return outcome;
}

}  // namespace

struct ConcurrentGets::Transfer {
  Id id = 0;
  CURL* curl = nullptr;
  std::string url;  // curl copies it too; kept for the request's lifetime regardless
  HeaderList headers;
  TransferState state;

  ~Transfer() {
    if (curl) curl_easy_cleanup(curl);
  }
};

void ConcurrentGets::MultiDeleter::operator()(void* multi) const { curl_multi_cleanup(multi); }

ConcurrentGets::ConcurrentGets(const ApiClient& client) : client_(client) {
  if (client_.download_limit) budget_.emplace(*client_.download_limit, Clock::now());
  ensure_curl_ready();
  multi_.reset(curl_multi_init());
  if (!multi_) return;
  // One host: the pool's size bounds HTTP/1.1 connections, and a transfer that finds
  // them busy waits for one instead of opening more. Over HTTP/2 every transfer
  // shares the first connection.
  curl_multi_setopt(multi_.get(), CURLMOPT_MAX_HOST_CONNECTIONS,
                    static_cast<long>(POOL_CONNECTIONS));
  curl_multi_setopt(multi_.get(), CURLMOPT_MAX_TOTAL_CONNECTIONS,
                    static_cast<long>(POOL_CONNECTIONS));
  curl_multi_setopt(multi_.get(), CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  curl_multi_setopt(multi_.get(), CURLMOPT_MAX_CONCURRENT_STREAMS,
                    static_cast<long>(MULTIPLEXED_IN_FLIGHT));
}

ConcurrentGets::~ConcurrentGets() {
  for (auto& transfer : transfers_)
    if (multi_) curl_multi_remove_handle(multi_.get(), transfer->curl);
  transfers_.clear();
}

std::size_t ConcurrentGets::running() const { return transfers_.size(); }

std::size_t ConcurrentGets::room() const {
  const std::size_t most = multiplexed_ ? MULTIPLEXED_IN_FLIGHT : POOL_CONNECTIONS;
  const std::size_t busy = transfers_.size() + ended_early_.size();
  return busy >= most ? 0 : most - busy;
}

void ConcurrentGets::start(Id id, std::string_view path_and_query,
                           std::optional<std::uint64_t> range_from,
                           std::optional<std::uint64_t> expected_bytes, const TransferSink& sink,
                           std::optional<std::uint64_t> range_last) {
  if (!client_.agent || !multi_) {
    ended_early_.push_back({id, no_answer("the client is not set up")});
    return;
  }
  auto transfer = std::make_unique<Transfer>();
  transfer->id = id;
  transfer->curl = curl_easy_init();
  if (!transfer->curl) {
    ended_early_.push_back({id, no_answer("cannot start a request")});
    return;
  }
  transfer->url = client_.base_url + std::string(path_and_query);
  TransferRequest request;
  request.url = transfer->url;
  request.range_from = range_from;
  request.range_last = range_from ? range_last : std::nullopt;
  request.max_bytes_per_second = client_.download_limit;
  request.expected_bytes = expected_bytes;
  transfer->state.sink = &sink;
  transfer->state.received = &received_;
  if (client_.download_limit) transfer->state.pace = [this] { keep_to_limit(); };
  transfer->headers =
      prepare_transfer(transfer->curl, client_.agent->settings(), transfer->state, request);
  // Until the first connection has said whether it speaks HTTP/2, a new transfer
  // waits for it rather than opening a connection of its own. Plain http never
  // multiplexes: there each transfer takes a pool connection at once.
  if (transfer->url.rfind("https://", 0) == 0)
    curl_easy_setopt(transfer->curl, CURLOPT_PIPEWAIT, 1L);
  curl_easy_setopt(transfer->curl, CURLOPT_PRIVATE, transfer.get());
  if (curl_multi_add_handle(multi_.get(), transfer->curl) != CURLM_OK) {
    ended_early_.push_back({id, no_answer("cannot start a request")});
    return;
  }
  transfers_.push_back(std::move(transfer));
}

std::vector<ConcurrentGets::Ended> ConcurrentGets::run_for(std::chrono::milliseconds wait) {
  std::vector<Ended> ended = std::exchange(ended_early_, {});
  if (!ended.empty() || transfers_.empty()) return ended;

  if (const auto ahead = ahead_of_limit(); ahead > Clock::duration::zero()) {
    hold_back(std::min<Clock::duration>({ahead, wait, LONGEST_PAUSE}));
    return ended;
  }

  int still_running = 0;
  curl_multi_perform(multi_.get(), &still_running);
  ended = collect_finished();
  if (ended.empty()) {
    curl_multi_poll(multi_.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr);
    curl_multi_perform(multi_.get(), &still_running);
    ended = collect_finished();
  }
  for (const auto& transfer : transfers_)
    multiplexed_ = multiplexed_ || transfer->state.multiplexed;
  end_past_limits(ended);
  return ended;
}

void ConcurrentGets::stop_all() {
  for (auto& transfer : transfers_) {
    StreamOutcome outcome;
    outcome.kind =
        transfer->state.answered ? StreamOutcome::Kind::BrokeOff : StreamOutcome::Kind::NoAnswer;
    outcome.status = transfer->state.status;
    outcome.error = "stopped";
    ended_early_.push_back({transfer->id, std::move(outcome)});
    curl_multi_remove_handle(multi_.get(), transfer->curl);
  }
  transfers_.clear();
}

std::vector<ConcurrentGets::Ended> ConcurrentGets::collect_finished() {
  std::vector<Ended> ended;
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    Transfer* transfer = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
    if (!transfer) continue;
    multiplexed_ = multiplexed_ || transfer->state.multiplexed;
    CURLcode code = message->data.result;
    // A redirect goes on with the same handle, so its connection may serve the next
    // request; the handle is added anew to be performed again.
    if (aim_at_redirect(transfer->curl, transfer->state, code, client_.agent->settings())) {
      curl_multi_remove_handle(multi_.get(), transfer->curl);
      if (curl_multi_add_handle(multi_.get(), transfer->curl) == CURLM_OK) continue;
      ended.push_back({transfer->id, no_answer("cannot start a request")});
      remove(*transfer);
      continue;
    }
    const TransferResult result = result_of(transfer->state, code, client_.agent->settings());
    ended.push_back({transfer->id, stream_outcome_of(result)});
    remove(*transfer);
  }
  return ended;
}

// curl calls a transfer's progress function only when something wakes it, which a
// silent connection never does here; so the loop itself looks at every transfer.
void ConcurrentGets::end_past_limits(std::vector<Ended>& ended) {
  const auto now = Clock::now();
  std::vector<Transfer*> past;
  for (auto& transfer : transfers_)
    if (transfer->state.past_a_limit(now)) past.push_back(transfer.get());
  for (Transfer* transfer : past) {
    const TransferResult result =
        result_of(transfer->state, CURLE_OPERATION_TIMEDOUT, client_.agent->settings());
    ended.push_back({transfer->id, stream_outcome_of(result)});
    remove(*transfer);
  }
}

Clock::duration ConcurrentGets::ahead_of_limit() {
  if (!budget_) return Clock::duration::zero();
  return budget_->wait_before_reading(received_, Clock::now());
}

void ConcurrentGets::hold_back(Clock::duration pause) {
  std::this_thread::sleep_for(pause);
  for (auto& transfer : transfers_) transfer->state.held_back_for(pause);
}

// curl holds each transfer to the limit by reading less often, but a body that arrives
// in one burst is over before it waits, so a file small enough, or many of them, would
// pass at full speed. Waiting within the body until the bytes of all transfers are back
// on schedule closes that gap, and holds every transfer back, as one budget should.
void ConcurrentGets::keep_to_limit() {
  for (auto ahead = ahead_of_limit(); ahead > Clock::duration::zero(); ahead = ahead_of_limit())
    hold_back(std::min<Clock::duration>(ahead, LONGEST_PAUSE));
}

void ConcurrentGets::remove(Transfer& transfer) {
  curl_multi_remove_handle(multi_.get(), transfer.curl);
  const auto found = std::find_if(transfers_.begin(), transfers_.end(),
                                  [&](const auto& held) { return held.get() == &transfer; });
  if (found == transfers_.end()) return;
  std::swap(*found, transfers_.back());
  transfers_.pop_back();
}

}  // namespace ember
