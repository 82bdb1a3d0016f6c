#pragma once
// Maps the rest of a request path onto a file inside one served folder. Requests
// come from anyone who can reach the port, so nothing outside that folder may ever
// be reached: no "..", no absolute names, no symbolic link leading out.

#include <filesystem>
#include <optional>
#include <string_view>

namespace ember::devserver {

// The regular file `relative` names inside `root`, or nothing when the name is not
// acceptable, the file does not exist, or it resolves outside `root`.
std::optional<std::filesystem::path> resolve_served_file(const std::filesystem::path& root,
                                                         std::string_view relative);

}  // namespace ember::devserver
