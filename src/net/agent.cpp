/*
 * Runs libcurl requests for Agent and reuses easy handles through a small locked pool. perform
 * takes an idle handle or makes a new one, prepares it, and performs the transfer again each time
 * aim_at_redirect returns true. It then resets the handle and gives it back to the pool.
 */
#include "net/agent.h"

#include <curl/curl.h>

#include <utility>

#include "net/curl_global.h"
#include "net/transfer_state.h"

namespace ember {

namespace {

// The pool's limit: when give_back finds this many handles idle, the returned one is freed instead
// of kept.
constexpr std::size_t IDLE_HANDLES = 4;

}  // namespace

void Agent::HandleDeleter::operator()(void* handle) const { curl_easy_cleanup(handle); }

Agent::Agent(AgentSettings settings) : settings_(std::move(settings)) { ensure_curl_ready(); }

Agent::~Agent() = default;

Agent::Handle Agent::take_handle() const {
  {
    std::lock_guard lock(pool_mutex_);
    if (!idle_.empty()) {
      Handle handle = std::move(idle_.back());
      idle_.pop_back();
      return handle;
    }
  }
  ensure_curl_ready();
  return Handle(curl_easy_init());
}

void Agent::give_back(Handle handle) const {
  // Reset drops every pointer into the finished request but keeps the handle's live
  // connections and TLS sessions for the next one.
  curl_easy_reset(handle.get());
  std::lock_guard lock(pool_mutex_);
  // When the pool is full, `handle` goes out of scope here and HandleDeleter cleans it up.
  if (idle_.size() < IDLE_HANDLES) idle_.push_back(std::move(handle));
}

TransferResult Agent::perform(const TransferRequest& request, const TransferSink& sink) const {
  Handle handle = take_handle();
  // curl_easy_init gives null when it fails; the result then keeps its default end, NoAnswer.
  if (!handle) {
    TransferResult result;
    result.error = "cannot start a request";
    return result;
  }
  CURL* curl = handle.get();
  TransferState transfer;
  transfer.sink = &sink;
  const HeaderList headers = prepare_transfer(curl, settings_, transfer, request);

  CURLcode code = curl_easy_perform(curl);
  while (aim_at_redirect(curl, transfer, code, settings_)) code = curl_easy_perform(curl);

  TransferResult result = result_of(transfer, code, settings_);
  give_back(std::move(handle));
  return result;
}

}  // namespace ember
