#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "files/state/launcher_state.h"
#include "temp_dir.h"

namespace ember {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

TEST(LauncherState, WritesTheCompactFormWithJsonEscaping) {
  LauncherState one{{"data/a \"q\"\\\n\t\x01\x7f\xc3\xa9.bin", KnownFile{12, 1700000000, "ab"}}};
  EXPECT_EQ(state_to_text(one),
            "{\"data/a \\\"q\\\"\\\\\\n\\t\\u0001\x7f\xc3\xa9.bin\":[12,1700000000,\"ab\"]}");
  EXPECT_EQ(state_to_text({}), "{}");
}

// The order carries no meaning in the file, but keeping it lets a repeat start meet
// the records in the order it asks for them.
TEST(LauncherState, WritesRecordsInTheOrderTheirNamesFirstCameIn) {
  TempDir dir;
  write_file(dir / ".launcher-state.json", R"({"z":[1,1,"z"],"y":[2,2,"y"],"y":[5,5,"later"]})");
  LauncherState state = load_state(dir.path());
  state.insert_or_assign("x", KnownFile{3, 3, "x"});
  state.insert_or_assign("z", KnownFile{4, 4, "new"});
  EXPECT_EQ(state_to_text(state), R"({"z":[4,4,"new"],"y":[5,5,"later"],"x":[3,3,"x"]})");
}

TEST(LauncherState, SavedRecordLoadsBackAndLeavesNoSideFile) {
  TempDir dir;
  LauncherState state{{"a", KnownFile{1, 2, "aa"}},
                      {"sub/b", KnownFile{18446744073709551615ull, 0, "bb"}},
                      {"c\x01", KnownFile{0, 5, ""}}};
  save_state(dir.path(), state);
  EXPECT_EQ(load_state(dir.path()), state);
  EXPECT_FALSE(std::filesystem::exists(dir / ".launcher-state.json.tmp"));
  const std::string text = read_file(dir / ".launcher-state.json");
  EXPECT_EQ(text.find_first_of(" \n\t"), std::string::npos) << text;
}

TEST(LauncherState, MissingRecordIsEmpty) {
  TempDir dir;
  EXPECT_TRUE(load_state(dir.path()).empty());
  EXPECT_TRUE(load_state(dir / "no-such-folder").empty());
}

TEST(LauncherState, LaterDuplicateKeyWins) {
  TempDir dir;
  write_file(dir / ".launcher-state.json", R"( {"a":[1,2,"old"],"b":[3,4,"x"],"a":[5,6,"new"]} )");
  const LauncherState state = load_state(dir.path());
  EXPECT_EQ(state.size(), 2u);
  EXPECT_EQ(state.at("a"), (KnownFile{5, 6, "new"}));
}

TEST(LauncherState, AnyDamageGivesAnEmptyRecord) {
  const std::string damaged[] = {
      R"({"a":[1,2,"x"],"b":[1,2,)",             // cut off
      R"({"a":[1,2,"x"],"b":[1,2,"x",4]})",      // four elements
      R"({"a":[1,2]})",                          // two elements
      R"({"a":[-1,2,"x"]})",                     // negative
      R"({"a":[1.5,2,"x"]})",                    // fractional
      R"({"a":[1,2,3]})",                        // digest not a string
      R"({"a":["1",2,"x"]})",                    // size as text
      R"({"a":[1,18446744073709551616,"x"]})",   // beyond 64 bits
      R"({"a":{"size":1}})",                     // object instead of array
      R"({"a":[[1],2,"x"]})",                    // nested
      R"([["a",1,2,"x"]])",                      // not an object
      R"({"a":[1,2,"x"]} trailing)",             // trailing characters
      R"({"a":[1,2,"x"]}{})",                    // two documents
      "",                                        // empty
      "{\"a\":[1,2,\"\xff\"]}",                  // not UTF-8
      std::string("{\"a\":[1,2,\"x\"]}\0", 16),  // a NUL byte after the object
  };
  for (const std::string& text : damaged) {
    TempDir dir;
    write_file(dir / ".launcher-state.json", text);
    EXPECT_TRUE(load_state(dir.path()).empty()) << text;
    // The damaged record is left for the next save to replace.
    EXPECT_EQ(read_file(dir / ".launcher-state.json"), text);
  }
}

TEST(LauncherState, FailedSaveLeavesThePreviousRecord) {
  TempDir dir;
  save_state(dir.path(), {{"a", KnownFile{1, 2, "old"}}});
  // A folder with content in the side file's place makes the write fail.
  std::filesystem::create_directories(dir / ".launcher-state.json.tmp" / "inside");
  save_state(dir.path(), {{"a", KnownFile{1, 2, "new"}}});
  EXPECT_EQ(load_state(dir.path()).at("a").sha256, "old");
  save_state(dir / "missing" / "folder", {{"a", KnownFile{}}});  // must simply do nothing
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// What others may have put in the record's place is neither waited on nor read whole,
// and a link under its side file's name is removed, never written through.
TEST(LauncherState, PlantedRecordsAreNotFollowedOrWaitedOn) {
  TempDir dir;
  const std::filesystem::path record = dir / ".launcher-state.json";
  ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0);
  EXPECT_TRUE(load_state(dir.path()).empty());  // returns at once: no writer is awaited
  std::filesystem::remove(record);

  // Longer than any record the launcher writes: refused before it is read.
  {
    std::ofstream huge(record);
    huge << R"({"a":[1,2,"aa"]})";
  }
  std::filesystem::resize_file(record, (std::uintmax_t{256} << 20) + 1);
  EXPECT_TRUE(load_state(dir.path()).empty());
  std::filesystem::remove(record);

  save_state(dir.path(), {{"a", KnownFile{1, 2, "old"}}});
  write_file(dir / "elsewhere", "untouched");
  std::filesystem::create_symlink(dir / "elsewhere", dir / ".launcher-state.json.tmp");
  save_state(dir.path(), {{"a", KnownFile{1, 2, "new"}}});
  EXPECT_EQ(read_file(dir / "elsewhere"), "untouched");
  EXPECT_EQ(load_state(dir.path()).at("a").sha256, "new");
}

}  // namespace
}  // namespace ember
