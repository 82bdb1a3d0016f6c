#pragma once
// Room on the disk before a step writes: what the step will add is compared with what
// the target's file system still has free, so a full disk stops it before the first
// byte instead of half-way through.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "files/verify/check_files.h"

namespace ember {

// Bytes an unprivileged writer may still add on the file system that holds `folder`
// (or its nearest existing parent). Nothing when that file system cannot say: statvfs
// fails or reports no size at all, as /proc and some network and FUSE file systems do.
std::optional<std::uint64_t> free_bytes(const std::filesystem::path& folder);

// What a download into `dir` still has to write: the listed sizes of the entries minus
// what their ".part" side files already hold. Listed sizes come from the server, so
// the sum stops at the largest value rather than wrapping round to a small one.
std::uint64_t bytes_still_missing(const std::filesystem::path& dir, const EntryRefs& entries);

// A size for a sentence: whole MB below 1 GB, GB with one decimal from there (1 MB is
// 1,000,000 bytes). A need is rounded up and a free space down, so a need that does not
// fit never reads as equal to the space.
std::string describe_needed(std::uint64_t bytes);
std::string describe_free(std::uint64_t bytes);

// Fails with "Not enough free space for {what}: {need} needed, {free} free in {folder}."
// when `needed` exceeds `free`; nothing to check (free unknown) passes.
Outcome check_room(const std::filesystem::path& folder, std::uint64_t needed,
                   std::optional<std::uint64_t> free, std::string_view what);

// The same against the folder's file system as it is now.
Outcome check_free_space(const std::filesystem::path& folder, std::uint64_t needed,
                         std::string_view what);

// Before a download into `dir`: the bytes still missing against the free space there.
Outcome check_room_for_download(const std::filesystem::path& dir, const EntryRefs& entries,
                                std::string_view what);

}  // namespace ember
