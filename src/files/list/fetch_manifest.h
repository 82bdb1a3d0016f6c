#pragma once
// A list of files asked of the server and read.

#include <functional>
#include <span>
#include <string_view>

#include "base/result.h"
#include "files/list/manifest.h"
#include "net/api_client.h"

namespace ember {

// What the game's list is called in its sentences.
inline constexpr std::string_view GAME_FILES_LIST = "The game files list";

// GET base_url + path and read it as a list; failures are sentences for the user that
// call the list `list_name`: "{list_name} is not available (server answered {status})."
// (ServerAnswered) and "{list_name} is damaged: {why}" (Damaged); a request that got no
// answer keeps the client's own failure. A list whose entries would share a file in the
// folder it is installed into (among themselves, with the launcher state, or
// with `launcher_files`, the names the launcher writes into that folder itself) is
// damaged too: see list_collisions.h.
//
// `check`, when given, sees the answered bytes before they are read: a list the server
// signed is believed only if its bytes are the signed ones, and its failure is returned
// as it is. `stop_requested` ends the request under way (net/api_client.h).
using ListCheck = std::function<Outcome(std::string_view path, std::string_view bytes)>;
Result<Manifest> fetch_manifest(const ApiClient& client, std::string_view path,
                                std::string_view list_name,
                                std::span<const std::string_view> launcher_files = {},
                                const ListCheck& check = {},
                                const StopRequested& stop_requested = {});

}  // namespace ember
