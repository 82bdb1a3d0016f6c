#pragma once
// Verification: which listed files must be downloaded. A file whose length and
// modification second match the record is judged by the remembered digest and not
// read again.

#include <filesystem>
#include <functional>
#include <vector>

#include "base/result.h"
#include "files/list/manifest.h"
#include "progress/shared_state.h"

namespace ember {

// References into the caller's list, in list order.
using EntryRefs = std::vector<std::reference_wrapper<const FileEntry>>;

// Reports Phase::Checking once per entry; saves the record after a successful run.
// The reporter's checkpoint, asked before each entry and between the reads of each file
// being hashed, ends it with STOPPED; the record is saved then too.
// Files are hashed on up to `hashing_threads` threads (0: one per core); reports,
// result and record are the same for any number.
Result<EntryRefs> check_files(const std::filesystem::path& dir, const std::vector<FileEntry>& files,
                              const Reporter& reporter, unsigned hashing_threads = 0);

}  // namespace ember
