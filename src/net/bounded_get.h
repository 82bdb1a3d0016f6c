#pragma once
// A GET of a whole file of a known upper size, for signed metadata: the transfer ends as
// soon as the bodies read pass the bound (those of redirects on the way included, each
// held to 64 KiB besides), so a server that sends without end costs no more than the
// bound, and a stop asked for meanwhile ends it within about a second too.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "net/api_client.h"

namespace ember {

// GET `url` (a full address; the client gives its TLS anchors, proxy and time-outs).
// An answer other than 200 is Failure::answered with its status; a body longer than
// `max_bytes`, or a redirect's body longer than it may be, is Damaged; no answer, or a body broken
// off, is the client's Unreachable; `stop_requested` (when given) answering true ends it as Stopped
// with `stopped`.
Result<std::string> get_at_most(const ApiClient& client, const std::string& url,
                                std::uint64_t max_bytes,
                                const std::function<bool()>& stop_requested = {},
                                const Failure& stopped = Failure{ErrorCode::Stopped, ""});

}  // namespace ember
