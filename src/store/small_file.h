#pragma once
// The launcher's own small files (launcher.json, server.txt, installed.json).
//
// Reading: anyone with access to the folder may have replaced them, so only regular
// files are read, and only up to a bound: a FIFO cannot hang the start-up and a huge
// file cannot fill memory.
//
// Writing: into "<name>.tmp" first, flushed to disk, then renamed over the real name,
// so a reader (or a crash) only ever sees the old file or the new one, never half;
// the folder is flushed after the rename, so the new one is there for good.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ember {

// The whole content, or nothing when the path is not a readable regular file or holds
// more than `max_bytes`.
std::optional<std::string> read_small_file(const std::filesystem::path& path,
                                           std::size_t max_bytes);

enum class FileAccess {
  Default,    // 0666 less the process's umask, like any new file
  OwnerOnly,  // exactly 0600, also when a side file was left with other bits
};

// Replaces `path` with `content` through "<path>.tmp". Returns 0, or the errno of the
// step that failed; the side file may then stay behind, and the next write truncates
// it. The folder must exist.
int replace_small_file(const std::filesystem::path& path, std::string_view content,
                       FileAccess access);

}  // namespace ember
