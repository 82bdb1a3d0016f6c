#pragma once
// Which runtime list entries are archives, and the folder each one unpacks into.

#include <optional>
#include <string>
#include <string_view>

namespace ember {

// True when the list path ends with ".tar.zst" exactly (letter case counts).
bool is_runtime_archive(std::string_view list_path);

// The archive's name: the path without ".tar.zst", cut before its first "-".
// "wine-9.0-x86_64.tar.zst" -> "wine". Nothing for a plain file. May be empty
// ("-x.tar.zst", ".tar.zst"); callers must refuse that.
std::optional<std::string> runtime_archive_name(std::string_view list_path);

}  // namespace ember
