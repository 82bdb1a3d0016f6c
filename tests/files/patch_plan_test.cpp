#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "base/unique_fd.h"
#include "byte_pattern.h"
#include "files/patch/patch_index.h"
#include "files/patch/patch_lookup.h"
#include "files/patch/patch_plan.h"
#include "progress/shared_state.h"
#include "temp_dir.h"

namespace ember {
namespace {

using test::patterned;
using test::TempDir;
using test::write_file;

constexpr std::uint32_t BLOCK = PATCH_BLOCK;

// One change between the old and the new file.
struct Edit {
  enum class Kind { Replace, Insert, Remove } kind;
  std::size_t at;
  std::size_t length;
};

struct PlanCase {
  const char* name;
  std::size_t size;
  std::vector<Edit> edits;  // applied in order to the new file to get the old one
};

// The new file is made first and the old one derived from it, so "replace" means
// bytes the new file has that the old one lacks.
std::string old_from(std::string data, const std::vector<Edit>& edits) {
  unsigned seed = 100;
  for (const Edit& edit : edits) {
    switch (edit.kind) {
      case Edit::Kind::Replace:
        data.replace(edit.at, edit.length, patterned(edit.length, ++seed));
        break;
      // Bytes the new file inserted are missing from the old one, and the reverse.
      case Edit::Kind::Insert: data.erase(edit.at, edit.length); break;
      case Edit::Kind::Remove: data.insert(edit.at, patterned(edit.length, ++seed)); break;
    }
  }
  return data;
}

// Each case searched in one pass and in stretches side by side, whose starts fall
// inside blocks and inside the changes: the result must not depend on where they meet.
class PatchPlan : public testing::TestWithParam<std::tuple<PlanCase, std::size_t>> {};

// The plan, carried out with the old file and the new file's gaps, gives the new file;
// it fetches no more than each change rounded out to whole blocks, and copies the rest.
TEST_P(PatchPlan, RebuildsTheNewFileFetchingOnlyAroundTheChanges) {
  const auto& [c, stretches] = GetParam();
  TempDir dir;
  const std::string fresh = patterned(c.size, 7);
  const std::string stale = old_from(fresh, c.edits);
  write_file(dir / "new", fresh);
  write_file(dir / "old", stale);

  auto bytes = build_patch_index(dir / "new", BLOCK);
  ASSERT_TRUE(bytes) << bytes.error();
  auto index = read_patch_index(*bytes, fresh.size());
  ASSERT_TRUE(index) << index.error();
  UniqueFd old(::open((dir / "old").c_str(), O_RDONLY | O_CLOEXEC));
  auto plan = plan_patch(*index, old.get(), {}, stretches);
  ASSERT_TRUE(plan) << plan.error();

  std::string built;
  for (const PatchPiece& piece : *plan) {
    ASSERT_EQ(piece.offset, built.size());
    built += piece.fetch ? fresh.substr(piece.offset, piece.length)
                         : stale.substr(piece.old_offset, piece.length);
  }
  EXPECT_TRUE(built == fresh) << "the plan does not rebuild the new file";

  std::uint64_t bound = fresh.size() % BLOCK;  // the last partial block is always fetched
  for (const Edit& edit : c.edits)
    bound += edit.kind == Edit::Kind::Remove ? BLOCK : (edit.length / BLOCK + 2) * BLOCK;
  EXPECT_LE(fetched_bytes(*plan), bound);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, PatchPlan,
    testing::Combine(
        testing::Values(
            PlanCase{"Unchanged", 256 * BLOCK, {}},
            PlanCase{"ReplacedInPlace", 256 * BLOCK, {{Edit::Kind::Replace, 10'000, 3000}}},
            PlanCase{"ReplacedAtBothEnds",
                     256 * BLOCK + 300,
                     {{Edit::Kind::Replace, 0, 100}, {Edit::Kind::Replace, 256 * BLOCK, 300}}},
            PlanCase{"InsertedInTheMiddle", 256 * BLOCK, {{Edit::Kind::Insert, 100'001, 30'000}}},
            PlanCase{"RemovedFromTheMiddle", 256 * BLOCK, {{Edit::Kind::Remove, 50'003, 7000}}},
            PlanCase{"ManyChanges",
                     512 * BLOCK,
                     {{Edit::Kind::Replace, 5000, 700},
                      {Edit::Kind::Insert, 60'000, 20'000},
                      {Edit::Kind::Replace, 200'000, 1},
                      {Edit::Kind::Remove, 300'000, 555},
                      {Edit::Kind::Replace, 400'000, 9000}}},
            PlanCase{"SmallerThanOneBlock", 700, {{Edit::Kind::Replace, 0, 1}}}),
        testing::Values(std::size_t{1}, std::size_t{3}, std::size_t{7})),
    [](const testing::TestParamInfo<PatchPlan::ParamType>& param_info) {
      return std::string(std::get<0>(param_info.param).name) + "In" +
             std::to_string(std::get<1>(param_info.param)) + "Stretches";
    });

// A plan made from the wrong old file still rebuilds the right file: all fetched.
TEST(PatchPlanOldFile, UnrelatedOldFileFetchesEverything) {
  TempDir dir;
  const std::string fresh = patterned(64 * BLOCK + 5, 1);
  write_file(dir / "new", fresh);
  write_file(dir / "old", patterned(80 * BLOCK, 2));
  auto bytes = build_patch_index(dir / "new", BLOCK);
  ASSERT_TRUE(bytes);
  auto index = read_patch_index(*bytes, fresh.size());
  ASSERT_TRUE(index);
  UniqueFd old(::open((dir / "old").c_str(), O_RDONLY | O_CLOEXEC));
  auto plan = plan_patch(*index, old.get());
  ASSERT_TRUE(plan);
  EXPECT_EQ(fetched_bytes(*plan), fresh.size());
}

// Every way an index can be unusable is refused before it is used.
TEST(PatchIndexCheck, RefusesIndexesThatDoNotFit) {
  TempDir dir;
  write_file(dir / "new", patterned(10 * BLOCK, 3));
  auto bytes = build_patch_index(dir / "new", BLOCK);
  ASSERT_TRUE(bytes);
  ASSERT_TRUE(read_patch_index(*bytes, 10 * BLOCK));
  struct Bad {
    const char* what;
    std::string bytes;
    std::uint64_t size;
  };
  std::string wrong_magic = *bytes;
  wrong_magic[0] = 'X';
  // Only the publisher's block size is read, whatever the records say.
  const auto with_block_size = [&bytes](std::uint32_t size) {
    std::string named = *bytes;
    for (int i = 0; i < 4; ++i) named[8 + i] = static_cast<char>(size >> (8 * i));
    return named;
  };
  write_file(dir / "tiny", patterned(BLOCK, 4));
  auto tiny_blocks = build_patch_index(dir / "tiny", 512);
  ASSERT_TRUE(tiny_blocks);
  const std::vector<Bad> cases = {
      {"empty", "", 10 * BLOCK},
      {"another magic", wrong_magic, 10 * BLOCK},
      {"another file size", *bytes, 10 * BLOCK + 1},
      {"cut short", bytes->substr(0, bytes->size() - 1), 10 * BLOCK},
      {"one record too many", *bytes + std::string(PATCH_INDEX_RECORD, 'x'), 10 * BLOCK},
      {"a smaller block size named", with_block_size(512), 10 * BLOCK},
      {"a larger block size named", with_block_size(2 * BLOCK), 10 * BLOCK},
      {"512-byte blocks", *tiny_blocks, BLOCK},
  };
  for (const Bad& bad : cases) EXPECT_FALSE(read_patch_index(bad.bytes, bad.size)) << bad.what;
}

// A pack's padding, for one: a run of zeros the maker of an index knows the old copy
// holds. Its weak sum at every byte is that of a block of zeros.
std::uint32_t zeros_weak() {
  const std::string zeros(BLOCK, '\0');
  return weak_sum(reinterpret_cast<const unsigned char*>(zeros.data()), BLOCK);
}

std::uint64_t zeros_strong() {
  const std::string zeros(BLOCK, '\0');
  return strong_hash(reinterpret_cast<const unsigned char*>(zeros.data()), BLOCK);
}

UniqueFd sparse_zeros(const std::filesystem::path& path, std::uint64_t size) {
  write_file(path, "");
  std::filesystem::resize_file(path, size);
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

// An index made to keep the search busy: `hitting` of its records have the weak sum
// of the old copy's zeros and a strong hash of no block there, so each position of the
// old copy hits and then fails the strong hash.
struct HostileCase {
  const char* name;
  std::size_t records;
  std::size_t hitting;
  std::uint64_t old_size;
};

class HostilePlan : public testing::TestWithParam<std::tuple<HostileCase, std::size_t>> {};

// Each is refused as no patch, at once, instead of costing a strong hash (and, under
// one weak sum, a walk over every record) at each byte of the old copy.
TEST_P(HostilePlan, IsRefusedAsNoPatch) {
  const auto& [c, stretches] = GetParam();
  PatchIndex index{BLOCK, c.records * BLOCK, {}};
  const std::uint32_t weak = zeros_weak();
  const std::uint64_t strong = zeros_strong();
  for (std::size_t i = 0; i < c.records; ++i) {
    const bool hits = i < c.hitting;
    index.blocks.push_back(
        {hits ? weak : static_cast<std::uint32_t>(0x10000 + i), hits ? strong + 1 + i : i});
  }
  TempDir dir;
  const UniqueFd old = sparse_zeros(dir / "old", c.old_size);
  auto plan = plan_patch(index, old.get(), {}, stretches);
  ASSERT_FALSE(plan);
  EXPECT_NE(plan.error(), STOPPED);
  EXPECT_EQ(plan.code(), ErrorCode::Damaged) << error_code_name(plan.code());
}

INSTANTIATE_TEST_SUITE_P(
    Indexes, HostilePlan,
    testing::Combine(testing::Values(HostileCase{"OneWeakSumForEveryRecord", 16'384, 16'384,
                                                 128 * 1024},
                                     HostileCase{"TooManyRecordsUnderOneWeakSum", 128,
                                                 MOST_BLOCKS_PER_WEAK_SUM + 1, 128 * 1024},
                                     HostileCase{"WeakSumsThatHitEveryByte", 64, 4, 8 << 20},
                                     HostileCase{"OneWeakSumThatHitsEveryByte", 64, 1, 64 << 20}),
                     testing::Values(std::size_t{1}, std::size_t{3})),
    [](const testing::TestParamInfo<HostilePlan::ParamType>& param_info) {
      return std::string(std::get<0>(param_info.param).name) + "In" +
             std::to_string(std::get<1>(param_info.param)) + "Stretches";
    });

// Records of the same content are no attack: a new file that is one block repeated
// (a pack of zeros) is one entry, found once and copied for every block.
TEST(PatchPlanOldFile, RepeatedBlocksAreAllCopiedFromTheirOnePlace) {
  PatchIndex index{BLOCK, 16'384ull * BLOCK, {}};
  index.blocks.assign(16'384, PatchBlock{zeros_weak(), zeros_strong()});
  TempDir dir;
  const UniqueFd old = sparse_zeros(dir / "old", 128 * 1024);
  auto plan = plan_patch(index, old.get());
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(fetched_bytes(*plan), 0u);
  std::uint64_t covered = 0;
  for (const PatchPiece& piece : *plan) {
    EXPECT_EQ(piece.offset, covered);
    EXPECT_LE(piece.old_offset + piece.length, 128u * 1024);
    covered += piece.length;
  }
  EXPECT_EQ(covered, index.file_size);
}

// The bytes this process has read so far, by any thread.
std::uint64_t bytes_read_by_process() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

// The search of a large old copy ends soon after the player's stop, in every stretch:
// 64 GiB of zeros (a sparse file) would take minutes. The stop comes once the search
// has read past a few of its checkpoints (256 KiB apart), so it lands in the middle.
class PatchPlanStop : public testing::TestWithParam<std::size_t> {};

TEST_P(PatchPlanStop, EndsSoonAfterTheStop) {
  TempDir dir;
  write_file(dir / "new", patterned(64 * BLOCK, 5));
  auto bytes = build_patch_index(dir / "new");
  ASSERT_TRUE(bytes);
  auto index = read_patch_index(*bytes, 64 * BLOCK);
  ASSERT_TRUE(index);
  const UniqueFd old = sparse_zeros(dir / "old", 64ull << 30);

  const auto control = std::make_shared<PlayControl>();
  const Reporter reporter{nullptr, {}, control};
  std::atomic<bool> ended = false;
  std::optional<Result<std::vector<PatchPiece>>> plan;
  std::chrono::steady_clock::time_point asked;
  {
    const std::uint64_t read_before = bytes_read_by_process();
    std::jthread planner([&] {
      plan = plan_patch(*index, old.get(), reporter, GetParam());
      ended = true;
    });
    while (bytes_read_by_process() - read_before < 4 * 256 * 1024 && !ended)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    asked = std::chrono::steady_clock::now();
    control->request_stop();
  }
  const auto took = std::chrono::steady_clock::now() - asked;
  ASSERT_TRUE(plan);
  ASSERT_FALSE(*plan);
  EXPECT_EQ(plan->error(), STOPPED);
  // Milliseconds in an optimised build; the bound leaves room for the sanitizers and a
  // loaded machine.
  EXPECT_LT(took, std::chrono::seconds(10));
}

INSTANTIATE_TEST_SUITE_P(Stretches, PatchPlanStop,
                         testing::Values(std::size_t{0}, std::size_t{1}, std::size_t{3}));

}  // namespace
}  // namespace ember
