#pragma once
// installed.json: which archive fills which folder of the runtime. Each folder under the
// runtime names the archive (its list path) and the digest it was unpacked from, so an
// archive counts as installed only when its own bytes fill its folder: another archive
// unpacked over the same folder (another Wine version, say) is not taken for it.
//   {"wine": {"path": "wine-8.0.tar.zst", "sha256": "…"}}

#include <filesystem>
#include <string>
#include <unordered_map>

#include "base/result.h"

namespace ember {

struct InstalledArchive {
  std::string path;    // the archive's path in the runtime list
  std::string sha256;  // as the list gave it (letter case unchanged)
  bool operator==(const InstalledArchive&) const = default;
};

// By the folder under the runtime that the archive fills.
using InstalledArchives = std::unordered_map<std::string, InstalledArchive>;

// Lenient: anything but one JSON object whose members are such records (white space
// around it allowed) gives an empty record, silently, so every archive is unpacked
// again. A later duplicate folder replaces an earlier one. A record as earlier launchers
// wrote it ({"<list path>": "<digest>"}) is read for the folder each archive fills.
InstalledArchives load_installed_archives(const std::filesystem::path& file);

// The record as two-space indented JSON ("{}" when empty), without a final newline.
std::string installed_archives_text(const InstalledArchives& record);

// Written to a side file that then replaces the real one, so a crash never leaves
// half a record. Failure: "cannot write {}: {}".
Outcome save_installed_archives(const std::filesystem::path& file, const InstalledArchives& record);

}  // namespace ember
