#pragma once
// Turns a list name into a path inside the target folder, refusing any name that
// could reach outside it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ember {

std::optional<std::filesystem::path> safe_join(const std::filesystem::path& dir,
                                               std::string_view name);

// The same rule for loops over many names that reuse one buffer: `path` holds the
// folder and gets the name's normal components appended. False when the name is
// refused; `path` then holds some prefix of the join.
bool append_safe_name(std::string& path, std::string_view name);

}  // namespace ember
