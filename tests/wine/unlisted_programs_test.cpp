/*
 * Tests how the names of Windows programs are recognised, and how programs that the download's
 * listing does not name are moved out of a game folder. The second test builds a folder of listed
 * and unlisted files, a folder and a symbolic link. It checks which relative paths are moved and
 * that each one leaves the game folder for the returned folder. It then checks that a repeated
 * call moves nothing and returns an empty folder path.
 */
#include "wine/unlisted_programs.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace ember {
namespace {

namespace fs = std::filesystem;

// Case is ignored, and "mscoree.tlb" counts as a program; "d3d9.dll.part", "dllcache" and "exe"
// only contain such words and are refused.
TEST(UnlistedProgramsTest, WhatWineWouldLoadOrRun) {
  const struct {
    const char* name;
    bool program;
  } cases[] = {
      {"wsock32.dll", true}, {"WSOCK32.DLL", true}, {"Game.Exe", true},
      {"dinput8", true},     {"D3D9", true},        {"winemenubuilder.exe", true},
      {"mscoree.tlb", true}, {"readme.txt", false}, {"d3d9.dll.part", false},
      {"data.bin", false},   {"dllcache", false},   {"exe", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_windows_program_name(c.name), c.program) << c.name;
}

// A listed name spelt another way ("bin//tools.dll") is the file the download wrote.
TEST(UnlistedProgramsTest, OnlyUnlistedProgramsMoveAndNothingIsLost) {
  test::TempDir dir;
  const fs::path game = dir / "game";
  // "data/./a.bin" and "lib/x.dll/." are also spelt another way, yet match data/a.bin and
  // lib/x.dll, which stay.
  const std::vector<FileEntry> listed = {{"vyr_client.exe", 1, "00"},
                                         {"bin//tools.dll", 1, "00"},
                                         {"data/./a.bin", 1, "00"},
                                         {"lib/x.dll/.", 1, "00"}};
  // "bin/Tools.DLL" differs from the listed "bin/tools.dll" only in case and is moved, so listed
  // names are matched with case kept.
  for (const char* path : {"vyr_client.exe", "bin/tools.dll", "data/a.bin", "lib/x.dll", "d3d9.dll",
                           "wsock32.dll", "bin/Tools.DLL", "notes.txt", "mods/x/extra.exe"})
    test::write_file(game / path, path);
  // A folder with a program's name is not moved, as checked below.
  fs::create_directories(game / "folder.dll");
  // The link is moved as a link; symlink_status is used below so that its target is never
  // followed.
  fs::create_symlink("/bin/sh", game / "link.exe");

  // The third argument keeps "d3d9.dll" in place though it is not listed.
  auto set_aside = set_aside_unlisted_programs(game, listed, {"d3d9.dll"}, dir / "set-aside");
  ASSERT_TRUE(set_aside) << set_aside.error();
  std::vector<std::string> moved = set_aside->moved;
  std::sort(moved.begin(), moved.end());
  EXPECT_EQ(moved, (std::vector<std::string>{"bin/Tools.DLL", "link.exe", "mods/x/extra.exe",
                                             "wsock32.dll"}));
  for (const auto& path : moved) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(game / path))) << path;
    EXPECT_TRUE(fs::exists(fs::symlink_status(set_aside->folder / path))) << path;
  }
  EXPECT_EQ(test::read_file(set_aside->folder / "wsock32.dll"), "wsock32.dll");
  for (const char* kept : {"vyr_client.exe", "bin/tools.dll", "lib/x.dll", "d3d9.dll", "notes.txt"})
    EXPECT_TRUE(fs::exists(game / kept)) << kept;
  EXPECT_TRUE(fs::is_directory(game / "folder.dll"));

  // Nothing left to move: no folder is made.
  auto again = set_aside_unlisted_programs(game, listed, {"d3d9.dll"}, dir / "set-aside");
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->moved.empty());
  EXPECT_TRUE(again->folder.empty());
}

}  // namespace
}  // namespace ember
