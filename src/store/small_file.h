#pragma once
// Reading the launcher's own small files (launcher.json, server.txt), which anyone
// with access to the folder may have replaced: only regular files, and only up to a
// bound, so a FIFO cannot hang the start-up and a huge file cannot fill memory.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace ember {

// The whole content, or nothing when the path is not a readable regular file or holds
// more than `max_bytes`.
std::optional<std::string> read_small_file(const std::filesystem::path& path,
                                           std::size_t max_bytes);

}  // namespace ember
