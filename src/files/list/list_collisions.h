#pragma once
// Entries of one list that would land on the same file. A download writes each entry
// through "<name>.part" and the record vouches for each name's digest, so two entries
// that meet on disk (one the other's side file, or one name spelt two ways) overwrite
// or delete each other while every transfer reports success. Such a list is refused
// before anything is fetched.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/list/manifest.h"

namespace ember {

// Names are compared as safe_join would join them ("a//b" and "a/./b" are "a/b"),
// with letter case kept apart as Linux file systems keep it. Names safe_join refuses
// are left for verification to refuse. Besides the listed names, the folder holds the
// launcher state and the side file it is saved through, and `launcher_files`:
// further names, relative to the folder, that the launcher writes there itself.
//
// Nothing when no two names meet; otherwise one meeting as a sentence that names both,
// in list order, such as "data/a.bin and data/a.bin.part would share a file.".
std::optional<std::string> find_shared_file(const std::vector<FileEntry>& files,
                                            std::span<const std::string_view> launcher_files = {});

}  // namespace ember
