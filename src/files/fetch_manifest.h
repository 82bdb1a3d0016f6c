#pragma once
// A list of files asked of the server and read.

#include <string_view>

#include "files/manifest.h"
#include "net/api_client.h"
#include "status/result.h"

namespace ember {

// GET base_url + path and read it as a list; failures are sentences for the user.
Result<Manifest> fetch_manifest(const ApiClient& client, std::string_view path);

}  // namespace ember
