#pragma once
// The start-up status probe: which candidate answers, and does it take new accounts.

#include <string>
#include <vector>

#include "net/api_client.h"
#include "status/shared_state.h"

namespace ember {

// GET /api/status; a failure carries no message (nobody shows why).
std::optional<ServerInfo> fetch_status(const ApiClient& client);

// Tries the candidates in order, records server_url then server, then wakes the UI.
void probe_servers(const std::vector<std::string>& servers, const Reporter& reporter,
                   const ClientOptions& options = {});

// Runs probe_servers on a new detached thread with its own copy of the list.
void start_probe(std::vector<std::string> servers, Reporter reporter);

}  // namespace ember
