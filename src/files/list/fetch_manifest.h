#pragma once
// A list of files asked of the server and read.

#include <span>
#include <string_view>

#include "base/result.h"
#include "files/list/manifest.h"
#include "net/api_client.h"

namespace ember {

// GET base_url + path and read it as a list; failures are sentences for the user. A
// list whose entries would share a file in the folder it is installed into (among
// themselves, with the installed-files record, or with `launcher_files`, the names the
// launcher writes into that folder itself) is damaged too: see list_collisions.h.
Result<Manifest> fetch_manifest(const ApiClient& client, std::string_view path,
                                std::span<const std::string_view> launcher_files = {});

}  // namespace ember
