#pragma once
// Turns a list name into a path inside the target folder, refusing any name that
// could reach outside it.

#include <filesystem>
#include <optional>
#include <string_view>

namespace ember {

std::optional<std::filesystem::path> safe_join(const std::filesystem::path& dir,
                                               std::string_view name);

}  // namespace ember
