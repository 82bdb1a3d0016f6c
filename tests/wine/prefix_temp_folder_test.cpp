/*
 * Tests how a Windows path is mapped into a Wine prefix's drive_c folder, and how the TEMP value
 * in the prefix's user.reg leads to a QMRClient folder being created there. The fixture builds a
 * prefix with Public and player user folders and a user.reg whose [Environment] section holds one
 * given line. Tests call make_prefix before prepare_prefix_temp, which reads that file.
 * prefix_path_of returns nullopt for any path it refuses to map.
 */
#include "wine/prefix_temp_folder.h"

#include <gtest/gtest.h>

#include "wine_fixture.h"

namespace ember::test {
namespace {

namespace fs = std::filesystem;

class PrefixTempFolderTest : public WineFixture {
 protected:
  fs::path users() const { return setup.prefix / "drive_c" / "users"; }

  // Both folders are made on every call, so the same prefix can be built again with a different
  // TEMP line, as the loop in NothingToDoWithoutAUsableTemp does.
  void make_prefix(std::string_view temp_line) {
    fs::create_directories(users() / "Public");
    fs::create_directories(users() / "player");
    write_file(setup.prefix / "user.reg", "WINE REGISTRY Version 2\n\n[Environment] 1700000000\n" +
                                              std::string(temp_line) + "\n");
  }
};

TEST_F(PrefixTempFolderTest, MapsDriveCPathsIntoThePrefix) {
  fs::create_directories(users() / "player" / "Temp");
  const fs::path prefix = setup.prefix;
  struct Case {
    const char* windows_path;
    std::optional<fs::path> expected;
  };
  // The nullopt cases are refused paths: another drive, no drive letter, a bare drive, any . or ..
  // segment, and any variable other than %USERPROFILE%. %USERPROFILE% matches in any letter case,
  // and doubled or trailing separators are dropped.
  const Case cases[] = {
      {"C:\\users\\player\\Temp", prefix / "drive_c/users/player/Temp"},
      {"c:/users/player/Temp", prefix / "drive_c/users/player/Temp"},
      // Wine finds an existing folder whatever the letter case, so the same one is used.
      {"C:\\USERS\\Player\\temp\\new", prefix / "drive_c/users/player/Temp/new"},
      {"%USERPROFILE%\\Temp", prefix / "drive_c/users/player/Temp"},
      {"%userprofile%\\AppData\\\\Local\\", prefix / "drive_c/users/player/AppData/Local"},
      {"D:\\Temp", std::nullopt},
      {"Z:\\tmp", std::nullopt},
      {"\\users\\player\\Temp", std::nullopt},
      {"C:", std::nullopt},
      {"C:\\users\\..\\..\\escape", std::nullopt},
      {"C:\\users\\.\\player", std::nullopt},
      {"%SystemRoot%\\Temp", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(prefix_path_of(prefix, c.windows_path, "player"), c.expected) << c.windows_path;
  }
  // A NUL would cut the path short where the system reads it.
  constexpr char WITH_NUL[] = "C:\\users\\player\\Temp\0\\x";
  // Subtracting one drops only the closing NUL, so the view still holds the NUL inside the path.
  EXPECT_EQ(prefix_path_of(prefix, std::string_view(WITH_NUL, sizeof WITH_NUL - 1), "player"),
            std::nullopt);
}

TEST_F(PrefixTempFolderTest, CreatesQmrClientUnderTheTempTheRegistryNames) {
  make_prefix(R"("TEMP"=str(2):"%USERPROFILE%\\Temp")");
  ASSERT_TRUE(prepare_prefix_temp(setup));
  EXPECT_TRUE(fs::is_directory(users() / "player" / "Temp" / "QMRClient"));
}

// Each of these lines leaves no usable TEMP, so preparing succeeds without creating anything.
TEST_F(PrefixTempFolderTest, NothingToDoWithoutAUsableTemp) {
  const char* temp_lines[] = {
      "",                          // no TEMP at all
      R"("TEMP"="Z:\\tmp")",       // outside drive C
      R"("TEMP"=dword:00000001)",  // not a string
  };
  for (const char* line : temp_lines) {
    make_prefix(line);
    EXPECT_TRUE(prepare_prefix_temp(setup)) << line;
    EXPECT_FALSE(fs::exists(users() / "player" / "Temp")) << line;
  }
  // A prefix with no user.reg at all is also treated as nothing to do.
  fs::remove(setup.prefix / "user.reg");
  EXPECT_TRUE(prepare_prefix_temp(setup));
}

TEST_F(PrefixTempFolderTest, AFolderThatCannotBeMadeFailsWithItsPath) {
  make_prefix(R"("TEMP"="C:\\users\\player\\Temp")");
  // A plain file at Temp makes creating Temp/QMRClient fail, and the error names the full
  // QMRClient path.
  write_file(users() / "player" / "Temp", "a file where the folder should be");
  auto outcome = prepare_prefix_temp(setup);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(),
            "cannot create " + (users() / "player/Temp/QMRClient").string() + ": Not a directory");
}

}  // namespace
}  // namespace ember::test
