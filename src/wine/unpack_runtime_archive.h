#pragma once
// One runtime archive (a single Zstandard frame holding a tar stream) unpacked into
// its folder under the runtime directory. The file, the decoder and the tar reader
// form one stream: nothing of the archive is held in memory.

#include <filesystem>

#include "base/result.h"
#include "progress/shared_state.h"

namespace ember {

// Unpacks into "<destination>.unpacking", flushes it to disk, then replaces
// `destination` with it and flushes the folder that holds it: once this returns, the
// runtime survives a power loss. Write permission for group and others is dropped.
// Reports "Unpacking the Windows runtime..." and, every 4 MiB of compressed input,
// the percentage read. The reporter's checkpoint, asked before each entry and each
// block of at most a MiB, ends it with STOPPED, `destination` untouched.
Outcome unpack_runtime_archive(const std::filesystem::path& archive,
                               const std::filesystem::path& destination,
                               const Reporter& reporter = {});

}  // namespace ember
