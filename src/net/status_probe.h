#pragma once
// The start-up status probe: which candidate answers, and does it take new accounts.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/api_client.h"
#include "progress/shared_state.h"

namespace ember {

// The ServerInfo a status answer's body gives; nothing when it is not valid JSON.
std::optional<ServerInfo> read_status_answer(std::string_view body);

// GET /api/status; a failure carries no message (nobody shows why).
std::optional<ServerInfo> fetch_status(const ApiClient& client);

// Tries the candidates in order, records server_url then server, then wakes the UI.
void probe_servers(const std::vector<std::string>& servers, const Reporter& reporter,
                   const ClientOptions& options = {});

// Runs probe_servers on a new detached thread with its own copy of the list.
void start_probe(std::vector<std::string> servers, const Reporter& reporter);

}  // namespace ember
