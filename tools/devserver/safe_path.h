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

// `path` as absolute, with every link resolved as far as the path exists; the rest, not
// made yet, is taken as written with "." and ".." folded. Two names of one folder give
// the same path, also before the folder is made.
std::filesystem::path resolved_path(const std::filesystem::path& path);

// True when `inner` is `outer` or lies beneath it; both are compared as resolved_path
// gives them.
bool same_or_inside(const std::filesystem::path& outer, const std::filesystem::path& inner);

}  // namespace ember::devserver
