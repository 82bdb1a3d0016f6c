#pragma once
// The base URLs the launcher may talk to, in the order they are tried.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ember {

// EMBERFALLOW_SERVER_URL, else server.txt beside the running executable, else the two
// built-in addresses (host name first, then its IP address).
std::vector<std::string> server_candidates();

// Trim, drop trailing "/", accept https:// or the two local http prefixes.
std::optional<std::string> normalise_server_url(std::string_view text);

}  // namespace ember
