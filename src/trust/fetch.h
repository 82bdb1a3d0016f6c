#pragma once
// How the trust module gets a file from the server: the caller hands in the transfer,
// so the module itself knows nothing of HTTP libraries and a test can serve files
// from a real loopback server or from memory.

#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"

namespace ember::trust {

// Gets one file's bytes; more than max_bytes is a failure (ErrorCode::Damaged). A file
// the server does not have comes back as Failure::answered(404, ...) (or 403).
using Fetch = std::function<Result<std::string>(const std::string& url, std::uint64_t max_bytes)>;

}  // namespace ember::trust
