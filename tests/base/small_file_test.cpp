#include "base/small_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/file_error.h"
#include "base/hex.h"
#include "base/system_error_text.h"
#include "temp_dir.h"

namespace ember {
namespace {

namespace fs = std::filesystem;
using Step = ReplaceError::Step;

TEST(ReplaceSmallFileTest, EitherDurabilityReplacesTheFileAndLeavesNoSideFile) {
  for (const Durability durability : {Durability::Flushed, Durability::ContentFlushed}) {
    test::TempDir dir;
    test::write_file(dir / "record.json", "old");
    const ReplaceError failed =
        replace_small_file(dir / "record.json", "new", FileAccess::Default, durability);
    EXPECT_FALSE(failed) << failed.error.message();
    EXPECT_EQ(test::read_file(dir / "record.json"), "new");
    EXPECT_FALSE(fs::exists(dir / "record.json.tmp"));
  }
}

// Callers word their message by the step: a side file that could not be written is
// another sentence than one that could not take the real name.
TEST(ReplaceSmallFileTest, AFailureNamesTheStepItCameFrom) {
  test::TempDir dir;
  // A folder with content under the side file's name is not removed.
  test::write_file(dir / "full.json.tmp" / "kept", "untouched");
  // A folder with content under the real name cannot be renamed over.
  fs::create_directories(dir / "folder.json" / "inside");

  struct Case {
    const char* what;
    fs::path path;
    Step step;
    int error;
  };
  const Case cases[] = {
      {"missing folder", dir / "missing" / "record.json", Step::OpenSideFile, ENOENT},
      {"full folder as side file", dir / "full.json", Step::OpenSideFile, ENOTEMPTY},
      {"folder under the name", dir / "folder.json", Step::Rename, EISDIR},
  };
  for (const Case& c : cases) {
    const ReplaceError failed =
        replace_small_file(c.path, "new", FileAccess::Default, Durability::Flushed);
    EXPECT_TRUE(failed) << c.what;
    EXPECT_EQ(failed.step, c.step) << c.what;
    EXPECT_EQ(failed.error.value(), c.error) << c.what << ": " << failed.error.message();
  }
  EXPECT_EQ(test::read_file(dir / "full.json.tmp" / "kept"), "untouched");
}

// Whatever a hand or another program left under a side file's name: the write neither
// blocks on it nor goes through it into another file. Each of the launcher's small
// files, with the access it is written with.
TEST(ReplaceSmallFileTest, NothingUnderTheSideNameCanBlockOrRedirectTheWrite) {
  enum class Planted { Fifo, HardLink, SymbolicLink, EmptyFolder };
  struct Case {
    const char* what;
    Planted planted;
  };
  const Case plantings[] = {{"FIFO", Planted::Fifo},
                            {"hard link", Planted::HardLink},
                            {"symbolic link", Planted::SymbolicLink},
                            {"empty folder", Planted::EmptyFolder}};
  struct File {
    const char* name;
    FileAccess access;
  };
  const File files[] = {{"launcher.json", FileAccess::OwnerOnly},
                        {".launcher-state.json", FileAccess::Default},
                        {"installed.json", FileAccess::Default}};
  for (const File& file : files) {
    for (const Case& c : plantings) {
      const std::string what = std::string(file.name) + " with a " + c.what;
      test::TempDir dir;
      const fs::path path = dir / file.name;
      const fs::path side = dir / (std::string(file.name) + ".tmp");
      const fs::path other = dir / "notes.txt";
      test::write_file(path, "old");
      test::write_file(other, "the player's notes");
      fs::permissions(other, fs::perms(0644));
      switch (c.planted) {
        case Planted::Fifo: ASSERT_EQ(::mkfifo(side.c_str(), 0600), 0) << what; break;
        case Planted::HardLink: fs::create_hard_link(other, side); break;
        case Planted::SymbolicLink: fs::create_symlink(other, side); break;
        case Planted::EmptyFolder: fs::create_directory(side); break;
      }
      // A FIFO that blocked the open would hang here, and the test with it.
      const ReplaceError failed =
          replace_small_file(path, "new content", file.access, Durability::Flushed);
      EXPECT_FALSE(failed) << what << ": " << failed.error.message();
      EXPECT_EQ(test::read_file(path), "new content") << what;
      EXPECT_FALSE(fs::exists(fs::symlink_status(side))) << what;
      EXPECT_EQ(test::read_file(other), "the player's notes") << what;
      EXPECT_EQ(test::permission_bits(other), 0644u) << what;
      EXPECT_EQ(fs::hard_link_count(other), 1u) << what;
      if (file.access == FileAccess::OwnerOnly) {
        EXPECT_EQ(test::permission_bits(path), 0600u) << what;
      }
    }
  }
}

TEST(ReplaceSmallFileTest, OwnerOnlyNarrowsASideFileLeftWithWiderBits) {
  test::TempDir dir;
  test::write_file(dir / "launcher.json.tmp", "left over");
  fs::permissions(dir / "launcher.json.tmp", fs::perms(0666));
  const ReplaceError failed = replace_small_file(dir / "launcher.json", "secret",
                                                 FileAccess::OwnerOnly, Durability::Flushed);
  EXPECT_FALSE(failed) << failed.error.message();
  EXPECT_EQ(test::permission_bits(dir / "launcher.json"), 0600u);
}

// One bounded reader serves every small file of the launcher and the server; what it
// refuses comes back as the error a caller words, never as an empty content.
TEST(ReadSmallFileTest, ReadsARegularFileWithinTheBoundAndNamesWhatItRefuses) {
  test::TempDir dir;
  test::write_file(dir / "exact", std::string(64, 'x'));
  test::write_file(dir / "empty", "");
  test::write_file(dir / "over", std::string(65, 'x'));
  fs::create_directories(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

  const auto exact = read_small_file(dir / "exact", 64);
  ASSERT_TRUE(exact) << exact.error().message();
  EXPECT_EQ(*exact, std::string(64, 'x'));
  const auto as_bytes = read_small_file<std::vector<char>>(dir / "exact", 64);
  ASSERT_TRUE(as_bytes) << as_bytes.error().message();
  EXPECT_EQ(as_bytes->size(), 64u);
  const auto empty = read_small_file(dir / "empty", 64);
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_EQ(*empty, "");

  struct Case {
    const char* name;
    std::error_code error;
    const char* words;
  };
  const Case cases[] = {
      {"over", std::make_error_code(std::errc::file_too_large), "File too large"},
      {"folder", std::make_error_code(std::errc::is_a_directory), "Is a directory"},
      {"fifo", make_error_code(FileError::NotRegularFile), "not a regular file"},
      {"absent", std::error_code(ENOENT, std::system_category()), "No such file or directory"},
  };
  for (const Case& c : cases) {
    const auto refused = read_small_file(dir / c.name, 64);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error(), c.error) << c.name << ": " << refused.error().message();
    EXPECT_EQ(system_error_text(refused.error()), c.words) << c.name;
  }
}

TEST(HexTest, EncodesEveryByteInLowerCaseAndDecodesBack) {
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) every_byte += static_cast<char>(byte);
  const std::string digits = to_hex(every_byte);
  ASSERT_EQ(digits.size(), 512u);
  EXPECT_EQ(digits.substr(0, 6), "000102");
  EXPECT_EQ(digits.substr(506), "fdfeff");
  EXPECT_EQ(bytes_from_hex(digits), every_byte);
}

TEST(HexTest, DecodingTakesEitherCaseAndRefusesAnythingElse) {
  struct Case {
    const char* digits;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"", std::string()},    {"0aFf", std::string("\x0a\xff")},
      {"abc", std::nullopt},   // odd count
      {"0g", std::nullopt},    // not a digit
      {" 0a", std::nullopt},   // no white space
      {"0x0a", std::nullopt},  // no prefix
  };
  for (const Case& c : cases) EXPECT_EQ(bytes_from_hex(c.digits), c.bytes) << c.digits;
}

}  // namespace
}  // namespace ember
