#pragma once
// Files the launcher writes again and again under one name in a folder anyone with
// access may have touched meanwhile: a download's "{}.part", the logs. A name is only
// a name: between a look at it and the open, a FIFO (which would hold the open until
// someone reads it), a link (which would carry the bytes elsewhere) or another file's
// second name (whose bytes are not the launcher's) may have taken its place. So these
// files are opened without following a link and without waiting, and then judged on
// the descriptor, which is what will really be written.

#include <cstdint>
#include <filesystem>

#include <sys/types.h>

#include "base/result.h"
#include "base/unique_fd.h"

namespace ember {

// A regular file that is the launcher's alone, open, with its length at the open.
struct OwnFile {
  UniqueFd fd;
  std::uint64_t size = 0;
};

// Opens `path` with `flags` (the access, O_APPEND, O_CREAT as the caller needs; `mode`
// for a file the open creates) and keeps it only when it is a regular file with no
// other name. The descriptor then blocks again like any file's. Otherwise the error:
// the system's from the open (ENOENT when nothing is there, ELOOP for a symbolic link,
// ENXIO for a FIFO opened for writing that nobody reads), FileError::NotRegularFile
// (a FIFO, a device, a folder), FileError::OtherNames (a hard link).
SystemResult<OwnFile> open_own_file(const std::filesystem::path& path, int flags,
                                    mode_t mode = 0666);

// A new, empty file at `path`, open with `flags` (the access). What is there first goes
// without being followed or opened: a file (also one with other names, which keep their
// bytes), a link, a FIFO, a socket, an empty folder. Then the file is created
// exclusively, so nothing that appears in between is written through either. A folder
// with content stays and is an error.
SystemResult<UniqueFd> create_own_file(const std::filesystem::path& path, int flags,
                                       mode_t mode = 0666);

// For a file written afresh at each use (a log): `path` open with `flags` (the access,
// O_APPEND), created with `mode` when missing and emptied when it is the launcher's
// own. A regular file with other names is not emptied, which would empty them too: its
// name gives way to a new file. Anything else but a regular file is the error
// open_own_file gives, never followed, opened for good or waited on.
SystemResult<UniqueFd> open_emptied_file(const std::filesystem::path& path, int flags, mode_t mode);

}  // namespace ember
