#pragma once
// The start-up status probe: which candidate answers, and does it take new accounts.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/thread_owner.h"
#include "net/api_client.h"
#include "progress/shared_state.h"

namespace ember {

// The ServerInfo a status answer's body gives; nothing when it is not valid JSON.
std::optional<ServerInfo> read_status_answer(std::string_view body);

// GET /api/status; a failure carries no message (nobody shows why). A stop asked for
// ends the request within about a second, as a failure.
std::optional<ServerInfo> fetch_status(const ApiClient& client,
                                       const StopRequested& stop_requested = {});

// Tries the candidates in order, records server_url then server, then wakes the UI.
// `stop` ends the request under way and the probe: once it is asked for, the window
// that would show the verdict is closing, and the probe ends without one.
void probe_servers(const std::vector<std::string>& servers, const Reporter& reporter,
                   const ClientOptions& options = {}, const std::stop_token& stop = {});

// Runs probe_servers on a thread of `threads`, with its own copy of the list and the
// owner's stop token.
void start_probe(std::vector<std::string> servers, const Reporter& reporter, ThreadOwner& threads);

}  // namespace ember
