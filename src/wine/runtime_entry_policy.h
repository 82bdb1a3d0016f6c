#pragma once
// What a runtime archive may create. The disk writer already refuses ".." and
// writing through symbolic links; these rules add what it does not look at: where a
// link points, and which kinds of file are acceptable at all.

#include <string_view>

#include "base/result.h"

namespace ember {

// Each rule succeeds for an acceptable entry and fails with the reason it refuses one.

// Refuses absolute names and names with a ".." component.
Outcome check_entry_name(std::string_view name);

// True when the name is the unpack folder itself ("", ".", "./").
bool names_the_unpack_folder(std::string_view name);

// A symbolic link at `name` pointing at `target` must stay inside the unpack folder.
// Only leading ".." components are allowed: after the first step down, a ".." could
// climb out of a folder that is itself a link and so leave the tree unnoticed.
Outcome check_symlink_target(std::string_view name, std::string_view target);

// A hard link names another entry of the archive: relative, no "..", not the folder.
Outcome check_hardlink_target(std::string_view target);

enum class EntryKind { File, Folder, Symlink, Hardlink, Other };  // Other: devices, pipes, sockets

// Every rule an entry's header decides, in one: its name, its kind (only files,
// folders and links) and where a link points; only a folder may name the unpack
// folder itself. `link_target` is read for links only. A hard link to a symbolic link
// is a second symbolic link, which only the unpacker can see and must judge as one.
Outcome check_entry(std::string_view name, EntryKind kind, std::string_view link_target);

}  // namespace ember
