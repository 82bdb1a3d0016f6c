#include "store/small_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "store/hex.h"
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
  // A symbolic link under the side file's name is refused, not followed.
  test::write_file(dir / "elsewhere", "untouched");
  fs::create_symlink(dir / "elsewhere", dir / "linked.json.tmp");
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
      {"link as side file", dir / "linked.json", Step::OpenSideFile, ELOOP},
      {"folder under the name", dir / "folder.json", Step::Rename, EISDIR},
  };
  for (const Case& c : cases) {
    const ReplaceError failed =
        replace_small_file(c.path, "new", FileAccess::Default, Durability::Flushed);
    EXPECT_TRUE(failed) << c.what;
    EXPECT_EQ(failed.step, c.step) << c.what;
    EXPECT_EQ(failed.error.value(), c.error) << c.what << ": " << failed.error.message();
  }
  EXPECT_EQ(test::read_file(dir / "elsewhere"), "untouched");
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
