#pragma once
// The launcher's own small files (launcher.json, server.txt, installed.json).
//
// Reading: anyone with access to the folder may have replaced them, so only regular
// files are read, and only up to a bound: a FIFO cannot hang the start-up and a huge
// file cannot fill memory.
//
// Writing: into "<name>.tmp" first, then renamed over the real name, so a reader (or
// a crash) only ever sees the old file or the new one, never half. Whatever is found
// under the side name is removed, never opened: a FIFO there would block the write
// for ever, and a hard or symbolic link would carry the content into another file. How much of that
// reaches the disk before the call returns is the caller's choice (Durability).

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <sys/types.h>

#include "base/result.h"
#include "base/unique_fd.h"

namespace ember {

// The whole content of a regular file of at most `max_bytes`, as a std::string or a
// std::vector<char>. Otherwise the error: the system's from opening or reading,
// is_a_directory, FileError::NotRegularFile for anything else that is not a regular
// file (a FIFO, a device), file_too_large past the bound.
template <class Bytes = std::string>
SystemResult<Bytes> read_small_file(const std::filesystem::path& path, std::size_t max_bytes);

extern template SystemResult<std::string> read_small_file(const std::filesystem::path&,
                                                          std::size_t);
extern template SystemResult<std::vector<char>> read_small_file(const std::filesystem::path&,
                                                                std::size_t);

enum class FileAccess {
  Default,    // 0666 less the process's umask, like any new file
  OwnerOnly,  // exactly 0600, also when a side file was left with other bits
};

enum class Durability {
  // The content is on disk before the rename and the folder is flushed after it, so
  // once the call returns the new file survives a power loss. Right for whatever the
  // launcher reads back as true: its settings and its records of installed files,
  // which must not vouch for files whose writes were lost with them.
  Flushed,
  // The content is on disk before the rename, so a crash never leaves an empty file
  // under the name, but the folder is not flushed: a power loss may bring back the
  // previous file. Right for the local test server's own files (accounts, digest
  // caches, exported lists): a test run rewrites them often, and after a power loss
  // the previous version serves as well.
  ContentFlushed,
};

// How a replacement failed: the system's error, and the step it came from, for a
// caller whose message tells a side file that could not be written from one that
// could not be put in place. Converts to true on failure, like the error itself.
struct ReplaceError {
  enum class Step {
    OpenSideFile,   // nothing was written; what was under the side name may be gone
    WriteSideFile,  // writing, flushing or closing the side file
    Rename,         // the side file is complete but still under its own name
    FlushFolder,    // the new file is in place but may not survive a power loss
  };
  std::error_code error;
  Step step = Step::OpenSideFile;

  explicit operator bool() const { return static_cast<bool>(error); }
};

// A new, empty side file at `side`, open for writing with `mode` (less the umask).
// What is there first goes, without being followed or opened: a file (also one with
// other links), a link, a FIFO, a socket, an empty folder. Then the file is created
// exclusively, without following links and without blocking, so nothing that appears
// in between is written through either. A folder with content stays and is an error.
UniqueFd create_side_file(const std::filesystem::path& side, mode_t mode, std::error_code& error);

// Replaces `path` with `content` through "<path>.tmp". After a failure the side file
// may stay behind; the next write removes it first. The folder must exist.
ReplaceError replace_small_file(const std::filesystem::path& path, std::string_view content,
                                FileAccess access, Durability durability);

}  // namespace ember
