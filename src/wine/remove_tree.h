#pragma once
// Removal of a whole folder that an archive filled. Archives may hold folders without
// write permission for their owner; their entries could not be removed, so an old
// runtime would stay for ever and block every later one.

#include <filesystem>
#include <system_error>

namespace ember {

// Removes `path` and everything under it; nothing to do when it does not exist.
// Folders that refuse the removal of their entries are made owner-writable first
// (links are never followed). Empty, or the error of the last try.
std::error_code remove_tree(const std::filesystem::path& path);

}  // namespace ember
