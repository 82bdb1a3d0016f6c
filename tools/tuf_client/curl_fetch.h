#pragma once
// The tool's way to get a file: one plain libcurl transfer per call.

#include "trust/fetch.h"

namespace ember::tuf_client {

// Gets `url`, failing (Damaged) once more than `max_bytes` arrive; an answer other than
// 200 is Failure::answered with its status.
Result<std::string> curl_fetch(const std::string& url, std::uint64_t max_bytes);

}  // namespace ember::tuf_client
