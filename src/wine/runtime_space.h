#pragma once
// Room for the Wine runtime, judged before its download and before each unpack.
// The list only names an archive's own size; what it unpacks to is known from the
// archive's frame header when the packer stated it there. Where it did not, the
// archive's size stands in, as the least its unpack writes.

#include <filesystem>
#include <vector>

#include "base/result.h"
#include "files/list/manifest.h"
#include "files/verify/check_files.h"
#include "wine/wine_setup.h"

namespace ember {

// Before the download: what the download still needs into <runtime>/dl plus what each
// pending archive will unpack to, all on the runtime's file system.
Outcome check_room_for_runtime(const WineSetup& setup, const std::vector<FileEntry>& pending,
                               const EntryRefs& missing);

// Before one archive is unpacked beside itself into the runtime folder.
Outcome check_room_to_unpack(const std::filesystem::path& archive, const WineSetup& setup);

// The unpacked size that a Zstandard frame states in its header; nothing when the
// file cannot be read or its frame does not say (a packer that streamed its input).
std::optional<std::uint64_t> stated_unpacked_size(const std::filesystem::path& archive);

}  // namespace ember
