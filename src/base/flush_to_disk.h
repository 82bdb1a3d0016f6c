#pragma once
// Making what was written survive a power loss. A file's data reaches the disk with
// its own flush, but a new name (a create or a rename) lives in its folder: until the
// folder is flushed too, a crash can bring back the old name, or leave none.

#include <filesystem>
#include <system_error>

namespace ember {

// Flushes the folder's entries. Empty, or the error of the step that failed.
std::error_code flush_folder(const std::filesystem::path& folder);

// Flushes everything written to the file system that holds `path` (syncfs): one call
// for a whole tree of new files, where flushing each file and folder one by one would
// wait for the disk once per file. Empty, or the error (also a write-back error the
// file system recorded, such as a full disk).
std::error_code flush_file_system(const std::filesystem::path& path);

}  // namespace ember
