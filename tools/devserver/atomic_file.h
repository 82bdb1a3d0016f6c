#pragma once
// Files the server owns (accounts, digest caches, exported lists) are written to a
// side file next to the target and renamed over it, so a crash or a full disk never
// leaves a half-written file under the real name.

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace ember::devserver {

Outcome write_file_atomically(const std::filesystem::path& path, std::string_view content);

// The same, for a file whose loss costs more than a test server's state (a signing key,
// a root of the chain): once the call returns, the file survives a power loss under
// its name, its folder flushed too.
Outcome write_file_durably(const std::filesystem::path& path, std::string_view content);

// The same, for a file of a static site: readable by everyone (0644, whatever the
// umask) from the moment it has its name.
Outcome write_public_file(const std::filesystem::path& path, std::string_view content);

// The whole file (a regular one, of at most 256 MiB), or a failure sentence naming the
// path ("cannot read {}: {}").
Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace ember::devserver
