// Entries that would meet on disk, judged by the names as the launcher joins them.

#include "files/list/list_collisions.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace ember {
namespace {

// Names the game folder reserves for itself. Passing them makes a listed entry with either name
// collide, as the FoldersOwnFile row shows.
constexpr std::array<std::string_view, 2> GAME_FOLDER_FILES = {"d3d9.dll", "d3d9.dll.tmp"};

// One table row: name becomes the test's name, paths are the listed entries, and meeting is the
// exact message expected.
struct ListCase {
  const char* name;
  std::vector<std::string> paths;
  std::string meeting;  // empty: the list is accepted
};

class ListCollisions : public testing::TestWithParam<ListCase> {};

TEST_P(ListCollisions, NamesTheTwoThatMeet) {
  std::vector<FileEntry> files;
  // Every entry gets the same size and digest, so only the paths differ between rows.
  for (const auto& path : GetParam().paths) files.push_back({path, 1, "00"});
  const auto found = find_shared_file(files, GAME_FOLDER_FILES);
  // A nullopt result reads as an empty string, matching rows whose meeting is empty.
  EXPECT_EQ(found.value_or(""), GetParam().meeting);
}

// The rows show the rules. Paths meet after collapsing "//", "./" and a trailing slash, and a name
// meets its own .part or .tmp side file. A name also clashes when it must be both a file and a
// folder. The record and the given folder files are reserved only at the top level, and the
// first-listed entry is named first. Case differences, other endings, and paths with "..", a
// leading "/" or "./" are not reported here.
INSTANTIATE_TEST_SUITE_P(
    Table, ListCollisions,
    testing::Values(
        ListCase{"SideFileBeforeItsFile",
                 {"data/a.bin.part", "data/a.bin"},
                 "data/a.bin.part and data/a.bin would share a file."},
        ListCase{"FileBeforeItsSideFile",
                 {"data/a.bin", "x", "data/a.bin.part"},
                 "data/a.bin and data/a.bin.part would share a file."},
        ListCase{
            "SmallFileSideFile", {"a.cfg.tmp", "a.cfg"}, "a.cfg.tmp and a.cfg would share a file."},
        ListCase{"SameNameTwice", {"a", "b", "a"}, "a and a would share a file."},
        ListCase{"DoubleSlash", {"a/b", "a//b"}, "a/b and a//b would share a file."},
        ListCase{"DotComponent", {"a/./b", "a/b"}, "a/./b and a/b would share a file."},
        ListCase{"TrailingSlash", {"a/b/", "a/b"}, "a/b/ and a/b would share a file."},
        ListCase{"SideFileSpeltTwoWays",
                 {"a//b.part", "a/./b"},
                 "a//b.part and a/./b would share a file."},
        ListCase{"Record",
                 {"data/a.bin", ".launcher-state.json"},
                 ".launcher-state.json and the launcher's own .launcher-state.json would share "
                 "a file."},
        ListCase{"RecordSideFile",
                 {".launcher-state.json.tmp/"},
                 ".launcher-state.json.tmp/ and the launcher's own .launcher-state.json.tmp "
                 "would share a file."},
        ListCase{"FoldersOwnFile",
                 {"d3d9.dll"},
                 "d3d9.dll and the launcher's own d3d9.dll would share a file."},
        ListCase{"FileWhereAFolderIsNeeded",
                 {"data/a.bin", "data"},
                 "data/a.bin and data would need one name as both a file and a folder."},
        ListCase{"FolderWhereAFileIs",
                 {"data", "data/a.bin"},
                 "data and data/a.bin would need one name as both a file and a folder."},
        ListCase{"SideFileAsAFolder",
                 {"x", "x.part/y"},
                 "x and x.part/y would need one name as both a file and a folder."},
        ListCase{"FolderAsASideFile",
                 {"x.part/y", "x"},
                 "x.part/y and x would need one name as both a file and a folder."},
        ListCase{"RecordAsAFolder",
                 {".launcher-state.json/x"},
                 ".launcher-state.json/x and the launcher's own .launcher-state.json would need "
                 "one name as both a file and a folder."},
        // Linux keeps letter case apart, and these are no side files of each other.
        ListCase{"CaseDiffers", {"Data/A.bin", "data/a.bin", "data/a.BIN.part"}, ""},
        ListCase{
            "NoSideFileEndings", {"a.bin", "a.bin.partial", "a.binpart", ".part", "a.tmp2"}, ""},
        ListCase{"SharedFolders", {"data/maps/a", "data/maps/b", "data/c", "d/data"}, ""},
        ListCase{"DeeperRecordName", {"data/.launcher-state.json", "data/d3d9.dll"}, ""},
        // Verification refuses these names before anything is written.
        ListCase{"UnsafeNamesAreLeftAlone",
                 {"../x", "../x", "/etc/x", "/etc/x", "./.launcher-state.json"},
                 ""}),
    [](const testing::TestParamInfo<ListCase>& param_info) {
      // Each row's name becomes the test name, so names must be unique identifiers that gtest
      // accepts.
      return std::string(param_info.param.name);
    });

// Called with the list alone, only the record and its side file are reserved, so d3d9.dll and
// dxvk.conf pass.
TEST(ListCollisionsRuntime, TheRuntimeFolderKeepsOnlyTheRecordForItself) {
  const std::vector<FileEntry> runtime = {{"d3d9.dll", 1, "00"}, {"dxvk.conf", 1, "00"}};
  EXPECT_EQ(find_shared_file(runtime), std::nullopt);
  const std::vector<FileEntry> with_record = {{".launcher-state.json.tmp", 1, "00"}};
  EXPECT_EQ(find_shared_file(with_record),
            ".launcher-state.json.tmp and the launcher's own .launcher-state.json.tmp would "
            "share a file.");
}

}  // namespace
}  // namespace ember
