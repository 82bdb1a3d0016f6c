#pragma once
// Which parts of a new file an old copy already holds: the blocks of the new file's
// index searched anywhere in the old file, then laid out front to back as pieces to
// copy from the old file and gaps to fetch.

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "files/patch/patch_index.h"
#include "progress/shared_state.h"

namespace ember {

struct PatchPiece {
  std::uint64_t offset = 0;  // in the new file
  std::uint64_t length = 0;
  bool fetch = false;            // a gap the server sends; otherwise copied
  std::uint64_t old_offset = 0;  // where the old file holds it, when copied
};

// Longest gap asked for in one request: a gap is held in memory until the pieces
// before it are written, so this bounds memory per request in flight.
inline constexpr std::uint64_t LONGEST_FETCH = 4ull << 20;

// Reads the old file (an open descriptor) once, in `stretches` parts at once (0: as
// many as its size and the processors make worthwhile). Neighbouring gaps are merged
// into one (up to LONGEST_FETCH), as are copies that continue each other in the old
// file.
//
// The work is a small constant per byte of the old file whatever the index holds; an
// index made to be slow (too many blocks under one weak sum, weak sums that hit where
// the blocks do not) fails as no patch, as does running out of memory. Each part
// asks the reporter's checkpoint every 256 KiB, from its own thread, and the call then
// fails with STOPPED.
Result<std::vector<PatchPiece>> plan_patch(const PatchIndex& index, int old_file,
                                           const Reporter& reporter = {},
                                           std::size_t stretches = 0);

// Bytes of the plan that are fetched.
std::uint64_t fetched_bytes(const std::vector<PatchPiece>& plan);

}  // namespace ember
