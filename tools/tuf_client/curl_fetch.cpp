/*
 * Fetches one URL with a single libcurl easy transfer, gathering the body in memory through
 * take_body and refusing it as soon as it would pass the caller's bound. Results are checked in
 * this order: an over-long body, then a transfer error, then any status other than 200.
 */
#include "curl_fetch.h"

#include <memory>

#include <curl/curl.h>

namespace ember::tuf_client {
namespace {

// Shared with take_body through CURLOPT_WRITEDATA; too_long tells an over-long body apart from
// other failures.
struct Body {
  std::string bytes;
  std::uint64_t max_bytes = 0;
  bool too_long = false;
};

// Stops the transfer (by taking less than offered) as soon as the bound is passed: a
// server cannot make the client read an endless answer.
extern "C" std::size_t take_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const std::size_t length = size * count;
  // A chunk that would carry the body past max_bytes is refused whole, so the body never exceeds
  // the bound; with max_bytes 0, any non-empty body fails.
  if (body->bytes.size() + length > body->max_bytes) {
    body->too_long = true;
    return 0;
  }
  body->bytes.append(data, length);
  return length;
}

struct CurlFree {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

}  // namespace

Result<std::string> curl_fetch(const std::string& url, std::uint64_t max_bytes) {
  std::unique_ptr<CURL, CurlFree> handle(curl_easy_init());
  if (!handle) return Failure(ErrorCode::Internal, "The transfer library cannot start.");
  Body body;
  body.max_bytes = max_bytes;
  curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, take_body);
  curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(handle.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle.get(), CURLOPT_CONNECTTIMEOUT, 30L);
  // A transfer slower than 1 byte per second for 60 seconds is aborted, so a stalled server cannot
  // hold the call indefinitely after connecting.
  curl_easy_setopt(handle.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle.get(), CURLOPT_LOW_SPEED_TIME, 60L);
  const CURLcode result = curl_easy_perform(handle.get());
  // Checked before the result code, since refusing a chunk makes curl_easy_perform fail too.
  if (body.too_long) {
    return Failure(ErrorCode::Damaged, "The server's answer for " + url + " is longer than the " +
                                           std::to_string(max_bytes) + " bytes it may have.");
  }
  if (result != CURLE_OK) {
    return Failure(ErrorCode::Unreachable, "The server did not answer for " + url + ": " +
                                               curl_easy_strerror(result) + ".");
  }
  long status = 0;
  curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    return Failure::answered(static_cast<std::uint16_t>(status),
                             "The server answered " + std::to_string(status) + " for " + url + ".");
  }
  return std::move(body.bytes);
}

}  // namespace ember::tuf_client
