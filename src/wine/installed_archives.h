#pragma once
// installed.json: which archive (by list path) was unpacked with which digest.

#include <filesystem>
#include <string>
#include <unordered_map>

#include "base/result.h"

namespace ember {

using InstalledArchives = std::unordered_map<std::string, std::string>;

// Lenient: anything but one JSON object of strings (white space around it allowed)
// gives an empty record, silently. A later duplicate key replaces an earlier one.
InstalledArchives load_installed_archives(const std::filesystem::path& file);

// The record as two-space indented JSON ("{}" when empty), without a final newline.
std::string installed_archives_text(const InstalledArchives& record);

// Written to a side file that then replaces the real one, so a crash never leaves
// half a record. Failure: "cannot write {}: {}".
Outcome save_installed_archives(const std::filesystem::path& file, const InstalledArchives& record);

}  // namespace ember
