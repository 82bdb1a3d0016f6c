#pragma once
// Which runtime list entries are archives, and the folder each one unpacks into.

#include <optional>
#include <string>
#include <string_view>

namespace ember {

// True when the list path ends with ".tar.zst" exactly (letter case counts).
bool is_runtime_archive(std::string_view list_path);

// The archive's name: the path without ".tar.zst", cut before its first "-".
// "wine-9.0-x86_64.tar.zst" -> "wine". Nothing for a plain file. May be unusable
// ("-x.tar.zst" gives "", "...tar.zst" gives ".."); callers must check it with
// is_usable_archive_name.
std::optional<std::string> runtime_archive_name(std::string_view list_path);

// Whether `<runtime>/<name>` may be removed and replaced by an archive's content: the
// name must lead to a folder strictly below the runtime folder ("", ".", ".." or
// "sub/.." would make it the runtime folder or one above it, all wiped before the
// move into place), and must not be the download folder "dl" or the record
// "installed.json", which the runtime folder keeps for itself.
bool is_usable_archive_name(std::string_view name);

}  // namespace ember
