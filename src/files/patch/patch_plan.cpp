#include "files/patch/patch_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "base/system_error_text.h"
#include "files/patch/patch_lookup.h"
#include "progress/shared_state.h"

namespace ember {
namespace {

constexpr std::uint64_t NOT_FOUND = ~0ull;

// The old file through a window that slides forward: the search looks at one block's
// worth at a time and never back.
class SlidingReader {
 public:
  SlidingReader(int fd, std::size_t window) : fd_(fd), capacity_(window * 8) {
    buffer_ = std::make_unique_for_overwrite<unsigned char[]>(capacity_);
  }

  // Makes [position, position + length) readable; false at the file's end.
  Result<bool> hold(std::uint64_t position, std::size_t length) {
    if (position >= start_ && position + length <= start_ + filled_) return true;
    if (position < start_) return Failure{ErrorCode::Internal, "the old file was read backwards"};
    const std::uint64_t keep_from = std::min(position, start_ + filled_);
    const std::size_t kept = static_cast<std::size_t>(start_ + filled_ - keep_from);
    std::memmove(buffer_.get(), buffer_.get() + (keep_from - start_), kept);
    start_ = keep_from;
    filled_ = kept;
    // A jump past the buffer (a whole block matched) starts reading there.
    if (position > start_ + filled_) {
      start_ = position;
      filled_ = 0;
    }
    while (filled_ < capacity_) {
      const ssize_t got = ::pread(fd_, buffer_.get() + filled_, capacity_ - filled_,
                                  static_cast<off_t>(start_ + filled_));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return system_failure("cannot read the old file", errno);
      if (got == 0) break;
      filled_ += static_cast<std::size_t>(got);
    }
    return position - start_ + length <= filled_;
  }
  const unsigned char* at(std::uint64_t position) const {
    return buffer_.get() + (position - start_);
  }

 private:
  int fd_;
  std::size_t capacity_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::uint64_t start_ = 0;
  std::size_t filled_ = 0;
};

// The search gives up past this many weak sums that hit where the strong hash then
// does not, plus one per BYTES_PER_FALSE_HIT bytes searched. Each such hit costs a
// strong hash of a whole block; in a real file they come once in tens of thousands of
// bytes, but an index made to hit at every byte of a known old copy would cost a
// block's hash per byte, thousands of times the honest search.
constexpr std::uint64_t FALSE_HITS_ALLOWED = 1024;
constexpr std::uint64_t BYTES_PER_FALSE_HIT = 128;
// Bytes of the old file between two checkpoints, where a stretch also learns whether
// another one has failed: about a millisecond of search, a look costs next to nothing.
constexpr std::uint64_t CHECK_EVERY = 256 * 1024;

constexpr const char* OUT_OF_MEMORY = "not enough memory to plan the patch";

// Where in the old file each entry of the lookup was found, or NOT_FOUND: matches that
// start in [from, to) of the old file, read up to one block past `to`. Its cost per
// byte is bounded whatever the index holds: a weak sum leads to at most
// MOST_BLOCKS_PER_WEAK_SUM entries, told apart by one strong hash, and such hashes that
// find nothing are budgeted.
Result<std::vector<std::uint64_t>> search_stretch(const PatchLookup& lookup, std::size_t block,
                                                  int old_file, std::uint64_t from,
                                                  std::uint64_t to,
                                                  const std::function<bool()>& should_end) {
  std::vector<std::uint64_t> found(lookup.entries(), NOT_FOUND);
  SlidingReader old(old_file, std::max<std::size_t>(block, 512 * 1024));
  std::uint64_t position = from;
  std::uint64_t next_check = from;
  std::uint64_t false_hits = 0;
  constexpr std::size_t NO_BLOCK = ~std::size_t{0};
  std::size_t next_expected = NO_BLOCK;  // the block after the last one matched
  RollingSum sum;
  bool sum_valid = false;
  const auto matched = [&](std::uint32_t entry, std::size_t next) {
    if (found[entry] == NOT_FOUND) found[entry] = position;
    next_expected = next;
    position += block;
    sum_valid = false;
  };
  while (position < to) {
    if (position >= next_check) {
      if (should_end()) return stopped_failure();
      next_check = position + CHECK_EVERY;
    }
    auto readable = old.hold(position, block + 1);
    if (!readable) return readable.failure();
    if (!*readable) {
      auto last = old.hold(position, block);
      if (!last) return last.failure();
      if (!*last) break;
    }
    const unsigned char* window = old.at(position);
    // Where the files agree the next block follows the last match: one strong hash
    // decides, with no search.
    std::optional<std::uint64_t> strong;
    if (next_expected < lookup.blocks()) {
      const std::uint32_t entry = lookup.entry_of_block(next_expected);
      strong = strong_hash(window, block);
      if (*strong == lookup.entry(entry).strong) {
        matched(entry, next_expected + 1);
        continue;
      }
    }
    if (!sum_valid) {
      sum.reset(window, block);
      sum_valid = true;
    }
    if (const auto candidates = lookup.with_weak(sum.value()); !candidates.empty()) {
      if (!strong) strong = strong_hash(window, block);
      // A block that stands at several places in the new file is one entry: the search
      // goes on after the first of them.
      if (const std::uint32_t entry = lookup.find(candidates, *strong);
          entry != PatchLookup::NO_ENTRY) {
        matched(entry, lookup.entry(entry).first_block + std::size_t{1});
        continue;
      }
      if (++false_hits > FALSE_HITS_ALLOWED + (position - from) / BYTES_PER_FALSE_HIT)
        return Failure{ErrorCode::Damaged,
                       "the patch index matches the old copy too often to be searched"};
    }
    next_expected = NO_BLOCK;
    if (!*readable) break;  // no byte left to roll in
    sum.roll(window[0], window[block]);
    ++position;
  }
  return found;
}

// Reading and hashing the old file is most of a patch's own work, and nothing else
// runs beside it, so a large old file is searched in stretches on several processors.
// A block that starts in a stretch is found by that stretch, whichever way the
// others meet their own starts.
constexpr std::uint64_t SHORTEST_STRETCH = 32ull << 20;
constexpr std::size_t MOST_STRETCHES = 4;

std::size_t stretches_for(std::uint64_t old_size) {
  const std::size_t processors =
      std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, MOST_STRETCHES);
  return static_cast<std::size_t>(
      std::clamp<std::uint64_t>(old_size / SHORTEST_STRETCH, 1, processors));
}

// Each entry of the lookup at its earliest place in the old file, as one pass front to
// back finds it.
Result<std::vector<std::uint64_t>> find_entries(const PatchLookup& lookup, std::size_t block,
                                                int old_file, std::size_t stretches,
                                                const Reporter& reporter) {
  struct stat info {};
  if (::fstat(old_file, &info) != 0) return system_failure("cannot read the old file", errno);
  const auto old_size = static_cast<std::uint64_t>(info.st_size);
  if (stretches == 0) stretches = stretches_for(old_size);
  stretches = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(stretches, 1, std::max<std::uint64_t>(old_size, 1)));

  // A stretch that fails ends the others at their next look: the plan is lost anyway.
  std::atomic<bool> failed = false;
  const std::function<bool()> should_end = [&] { return failed.load() || !reporter.checkpoint(); };
  // A stretch that ran out of memory leaves its result empty.
  std::vector<std::optional<Result<std::vector<std::uint64_t>>>> results(stretches);
  const auto search = [&](std::size_t k) noexcept {
    const std::uint64_t from = old_size / stretches * k;
    // The last stretch runs to wherever the file ends now, even if it grew.
    const std::uint64_t to = k + 1 == stretches ? NOT_FOUND : old_size / stretches * (k + 1);
    try {
      results[k] = search_stretch(lookup, block, old_file, from, to, should_end);
    } catch (const std::exception&) {
      results[k].reset();
    }
    if (!results[k] || !results[k]->ok()) failed = true;
  };
  {
    // Joined on every way out of this block.
    std::vector<std::jthread> helpers;
    helpers.reserve(stretches - 1);
    for (std::size_t k = 1; k < stretches; ++k) {
      try {
        helpers.emplace_back(search, k);
      } catch (const std::system_error&) {
        search(k);  // no thread to be had: this one searches it after all
      }
    }
    search(0);
  }

  if (Outcome go_on = reporter.checkpoint(); !go_on) return go_on.failure();
  // The failure that ended the search, not the others' stop that followed it.
  const Failure* cause = nullptr;
  for (const auto& result : results) {
    if (!result) return Failure{ErrorCode::Internal, OUT_OF_MEMORY};
    if (!*result && (!cause || cause->code == ErrorCode::Stopped)) cause = &result->failure();
  }
  if (cause) return *cause;
  std::vector<std::uint64_t> found(lookup.entries(), NOT_FOUND);
  for (const auto& result : results)
    for (std::size_t i = 0; i < found.size(); ++i) found[i] = std::min(found[i], (**result)[i]);
  return found;
}

Result<std::vector<PatchPiece>> make_plan(const PatchIndex& index, int old_file,
                                          const Reporter& reporter, std::size_t stretches) {
  if (index.block_size != PATCH_BLOCK)
    return Failure{ErrorCode::Damaged, "the patch index has an unusable block size"};
  auto lookup = PatchLookup::make(index);
  if (!lookup) return lookup.failure();
  auto found = find_entries(*lookup, index.block_size, old_file, stretches, reporter);
  if (!found) return found.failure();
  std::vector<PatchPiece> plan;
  auto add = [&plan](std::uint64_t offset, std::uint64_t length, bool fetch,
                     std::uint64_t old_offset) {
    if (length == 0) return;
    if (!plan.empty()) {
      PatchPiece& last = plan.back();
      const bool continues = last.fetch == fetch && last.offset + last.length == offset &&
                             (fetch ? last.length + length <= LONGEST_FETCH
                                    : last.old_offset + last.length == old_offset);
      if (continues) {
        last.length += length;
        return;
      }
    }
    plan.push_back({offset, length, fetch, old_offset});
  };
  const std::uint64_t block = index.block_size;
  for (std::size_t i = 0; i < lookup->blocks(); ++i) {
    const std::uint64_t where = (*found)[lookup->entry_of_block(i)];
    add(i * block, block, where == NOT_FOUND, where == NOT_FOUND ? 0 : where);
  }
  const std::uint64_t whole = lookup->blocks() * block;
  add(whole, index.file_size - whole, true, 0);
  return plan;
}

}  // namespace

Result<std::vector<PatchPiece>> plan_patch(const PatchIndex& index, int old_file,
                                           const Reporter& reporter, std::size_t stretches) {
  try {
    return make_plan(index, old_file, reporter, stretches);
  } catch (const std::exception&) {
    return Failure{ErrorCode::Internal,
                   OUT_OF_MEMORY};  // the tables of a large index: the whole file instead
  }
}

std::uint64_t fetched_bytes(const std::vector<PatchPiece>& plan) {
  std::uint64_t total = 0;
  for (const PatchPiece& piece : plan)
    if (piece.fetch) total += piece.length;
  return total;
}

}  // namespace ember
