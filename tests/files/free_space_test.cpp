// Room before a write: the sizes a sentence names, what a download still needs with
// its side files counted, and file systems that cannot say how much is free.

#include "files/download/free_space.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "small_file_system.h"
#include "temp_dir.h"

namespace ember {
namespace {

namespace fs = std::filesystem;

// Needed sizes round up and free sizes round down to whole megabytes (10^6 bytes). The figure
// switches to gigabytes with one decimal once the rounded value reaches 1000 MB. So 999'000'001
// needs "1.0 GB" but has "999 MB" free, and 1'250'000'000 reads 1.3 needed and 1.2 free.
TEST(FreeSpace, SizesReadInMegabytesThenGigabytesNeedsUpAndSpaceDown) {
  struct Case {
    std::uint64_t bytes;
    const char* needed;
    const char* free;
  };
  const Case cases[] = {
      {0, "0 MB", "0 MB"},
      {1, "1 MB", "0 MB"},
      {1'000'000, "1 MB", "1 MB"},
      {1'000'001, "2 MB", "1 MB"},
      {170'400'000, "171 MB", "170 MB"},
      {999'000'000, "999 MB", "999 MB"},
      {999'000'001, "1.0 GB", "999 MB"},
      {1'000'000'000, "1.0 GB", "1.0 GB"},
      {1'250'000'000, "1.3 GB", "1.2 GB"},
      {12'000'000'000, "12.0 GB", "12.0 GB"},
  };
  // Each byte count is checked both ways, and streaming c.bytes names the failing row.
  for (const auto& c : cases) {
    EXPECT_EQ(describe_needed(c.bytes), c.needed) << c.bytes;
    EXPECT_EQ(describe_free(c.bytes), c.free) << c.bytes;
  }
}

TEST(FreeSpace, StopsOnlyWhenTheNeedIsLargerThanAKnownSpace) {
  const fs::path folder = "/data/Emberfallow/game";
  // One byte over still reads as two different figures.
  const Outcome over = check_room(folder, 2'000'001, 2'000'000, "the game files");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(),
            "Not enough free space for the game files: 3 MB needed, 2 MB free in "
            "/data/Emberfallow/game.");
  // 4'400'000'000 reads as 4.4 GB while 700'000'000 stays in megabytes, so one message can mix
  // units.
  const Outcome large = check_room(folder, 4'400'000'000, 700'000'000, "the Windows runtime");
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error(),
            "Not enough free space for the Windows runtime: 4.4 GB needed, 700 MB free in "
            "/data/Emberfallow/game.");

  // Equal need and space pass, zero against zero included. An unknown free space, nullopt, passes
  // even against a five-terabyte need.
  EXPECT_TRUE(check_room(folder, 2'000'000, 2'000'000, "the game files"));
  EXPECT_TRUE(check_room(folder, 0, 0, "the game files"));
  EXPECT_TRUE(check_room(folder, 5'000'000'000'000, std::nullopt, "the game files"));
}

TEST(FreeSpace, AFileSystemThatCannotSayIsNoReasonToStop) {
  // /proc states no size at all.
  EXPECT_EQ(free_bytes("/proc"), std::nullopt);
  // check_free_space on a path under /proc passes however much is needed, because the free space
  // there reads as nullopt.
  EXPECT_TRUE(check_free_space("/proc/self", 5'000'000'000'000, "the game files"));
}

TEST(FreeSpace, AFolderNotYetCreatedIsJudgedByItsNearestParent) {
  test::TempDir dir;
  // The test is skipped, with the mount's refusal as the reason, where the small file system
  // cannot be mounted.
  test::SmallFileSystem disk(dir / "disk", 4);
  if (!disk.mounted()) GTEST_SKIP() << disk.refusal();
  // The path does not exist yet. free_bytes must report the space of the mounted disk above it,
  // and the check below shows it creates no folder on the way.
  const auto space = free_bytes(dir / "disk" / "not" / "yet");
  ASSERT_TRUE(space);
  EXPECT_EQ(*space, disk.free_bytes());
  EXPECT_LE(*space, 4u << 20);
  EXPECT_FALSE(fs::exists(dir / "disk" / "not"));

  // 5u << 20 is 5'242'880 bytes, which rounds up to 6 MB in the message.
  const Outcome full = check_free_space(dir / "disk" / "not" / "yet", 5u << 20, "the game files");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), "Not enough free space for the game files: 6 MB needed, " +
                              describe_free(disk.free_bytes()) + " free in " +
                              (dir / "disk" / "not" / "yet").string() + ".");
}

TEST(FreeSpace, ADownloadStillNeedsWhatItsSideFilesDoNotHold) {
  test::TempDir dir;
  const std::vector<FileEntry> list = {
      {"fresh.bin", 1000, "x"},       // nothing yet: all of it
      {"data/half.bin", 1000, "x"},   // 400 kept
      {"whole.bin", 1000, "x"},       // complete side file: nothing more
      {"too-long.bin", 1000, "x"},    // longer than listed: started again
      {"linked.bin", 1000, "x"},      // a link is taken away, not resumed
      {"folder.bin", 1000, "x"},      // a folder under the side file's name
      {"../outside.bin", 1000, "x"},  // refused by the download, counted whole
      {"empty.bin", 0, "x"},
  };
  // Side files are the listed name plus .part. The expected total traces the list: fresh 1000,
  // half 1000 - 400 = 600, whole 0, too-long 1000, linked 1000, folder 1000, outside 1000 and
  // empty 0.
  test::write_file(dir / "data/half.bin.part", std::string(400, 'h'));
  test::write_file(dir / "whole.bin.part", std::string(1000, 'w'));
  test::write_file(dir / "too-long.bin.part", std::string(1500, 'l'));
  test::write_file(dir / "elsewhere", std::string(900, 'e'));
  fs::create_symlink(dir / "elsewhere", dir / "linked.bin.part");
  fs::create_directories(dir / "folder.bin.part");
  // A side file is placed where "../outside.bin" would point, to show it does not reduce the
  // count. It lies outside TempDir, so the test removes it at the end.
  test::write_file(dir.path().parent_path() / "outside.bin.part", "");

  const EntryRefs all(list.begin(), list.end());
  EXPECT_EQ(bytes_still_missing(dir.path(), all), 1000u + 600 + 0 + 1000 + 1000 + 1000 + 1000);
  // Only the entries passed are counted, and an empty set needs nothing.
  EXPECT_EQ(bytes_still_missing(dir.path(), {list[1], list[2]}), 600u);
  EXPECT_EQ(bytes_still_missing(dir.path(), {}), 0u);
  fs::remove(dir.path().parent_path() / "outside.bin.part");
}

// Listed sizes are the server's: a sum that wrapped round would need nothing at all.
TEST(FreeSpace, SizesFromTheListNeverAddUpToLessThanEachOfThem) {
  // Every row's true sum reaches or passes 2^64 - 1, except {HALF, 5}. Those rows must give MOST
  // rather than a wrapped small number, and {HALF, HALF - 1} reaches MOST exactly. The room check
  // refuses every row.
  constexpr std::uint64_t HALF = std::uint64_t{1} << 63;
  constexpr std::uint64_t MOST = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::vector<std::uint64_t> sizes;
    std::uint64_t missing;
  };
  const Case cases[] = {
      {{HALF, HALF}, MOST},     {{MOST, 1}, MOST},     {{1, MOST, 1}, MOST},
      {{HALF, HALF - 1}, MOST}, {{HALF, 5}, HALF + 5},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    std::vector<FileEntry> list;
    for (const std::uint64_t size : c.sizes)
      list.push_back({"f" + std::to_string(list.size()), size, "x"});
    const EntryRefs all(list.begin(), list.end());
    EXPECT_EQ(bytes_still_missing(dir.path(), all), c.missing);
    const Outcome room = check_room_for_download(dir.path(), all, "the game files");
    ASSERT_FALSE(room) << c.missing;
    EXPECT_TRUE(room.error().starts_with("Not enough free space for the game files: "))
        << room.error();
  }
}

}  // namespace
}  // namespace ember
