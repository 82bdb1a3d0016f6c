/*
 * Tests read_manifest, which turns a JSON body into a Manifest (version, optional launcher texts,
 * and FileEntry list) or an error text. Each error ends with the line and column where reading
 * stopped. The top level and each entry may be an object with named keys or an array in fixed
 * order, and both forms may mix in one list. The error table pins the wording of each refusal:
 * wrong types, duplicate or missing fields, wrong array lengths, trailing input, bad UTF-8, deep
 * nesting and the entry-count bound.
 */
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "files/list/manifest_reader.h"

namespace ember {
namespace {

TEST(ManifestReader, MinimalListHasEmptyOptionalTexts) {
  // launcher_min and launcher_url may be left out and then read as empty strings, while version
  // and files are required.
  auto manifest = read_manifest(R"({"version":"7","files":[]})");
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->version, "7");
  EXPECT_EQ(manifest->launcher_min, "");
  EXPECT_EQ(manifest->launcher_url, "");
  EXPECT_TRUE(manifest->files.empty());
}

TEST(ManifestReader, ObjectAndPositionalFormsGiveTheSameList) {
  const std::string object_form = R"(
    {"version": "12", "launcher_min": "1.0.0", "launcher_url": "https://example.invalid/get",
     "files": [
       {"path": "data/maps/town.bin", "size": 18446744073709551615, "sha256": "AB01"},
       {"sha256": "cd", "size": 0, "path": "../x"}
     ]})";
  // The array order is version, launcher_min, launcher_url, files. Its second entry is an object
  // inside the positional list, so the forms mix. Values are kept as sent: the upper-case digest
  // and the "../x" path pass the reader unchanged.
  const std::string array_form = R"(
    ["12", "1.0.0", "https://example.invalid/get",
     [["data/maps/town.bin", 18446744073709551615, "AB01"], {"path": "../x", "size": 0, "sha256": "cd"}]])";
  auto from_object = read_manifest(object_form);
  auto from_array = read_manifest(array_form);
  ASSERT_TRUE(from_object) << from_object.error();
  ASSERT_TRUE(from_array) << from_array.error();
  EXPECT_EQ(*from_object, *from_array);
  ASSERT_EQ(from_object->files.size(), 2u);
  // 18446744073709551615 is the largest 64-bit value. One more is refused in the error table.
  EXPECT_EQ(from_object->files[0],
            (FileEntry{"data/maps/town.bin", 18446744073709551615ull, "AB01"}));
  EXPECT_EQ(from_object->files[1], (FileEntry{"../x", 0, "cd"}));
  EXPECT_EQ(from_object->launcher_url, "https://example.invalid/get");
}

TEST(ManifestReader, UnknownKeysAreSkippedWhateverTheirValue) {
  // The skipped values carry the known key names, which must not count as fields.
  auto manifest = read_manifest(R"({
    "extra": {"version": 1, "files": [{"path": 2}], "deep": [[[{"x": null}]]]},
    "version": "7",
    "notes": [1, "two", true, null, 3.5],
    "files": [{"path": "a", "comment": "kept out", "size": 1, "sha256": "00", "more": {"size": "x"}}]
  })");
  ASSERT_TRUE(manifest) << manifest.error();
  ASSERT_EQ(manifest->files.size(), 1u);
  EXPECT_EQ(manifest->files[0], (FileEntry{"a", 1, "00"}));
}

// A list with patch indexes: object entries carry them, positional entries (which
// have no place for them) stay valid beside them, and elsewhere the names mean nothing.
TEST(ManifestReader, PatchIndexMembersBesideThePositionalForm) {
  // The top-level index_size is an unknown key there and is skipped despite its type. The
  // positional entry has no patch fields and equals a plain three-field FileEntry.
  auto manifest = read_manifest(R"({"version": "7", "index_size": "not an entry", "files": [
      {"path": "pack.bin", "size": 9000000, "sha256": "aa", "index_size": 13204,
       "index_sha256": "BB"},
      ["small.bin", 3, "cc"],
      {"path": "plain.bin", "size": 1, "sha256": "dd"}]})");
  ASSERT_TRUE(manifest) << manifest.error();
  ASSERT_EQ(manifest->files.size(), 3u);
  EXPECT_EQ(manifest->files[0], (FileEntry{"pack.bin", 9000000, "aa", 13204, "BB"}));
  EXPECT_EQ(manifest->files[1], (FileEntry{"small.bin", 3, "cc"}));
  EXPECT_EQ(manifest->files[2], (FileEntry{"plain.bin", 1, "dd"}));
}

struct BadList {
  const char* name;
  std::string body;
  std::string words;  // what the description must contain
};

class ManifestReaderErrors : public testing::TestWithParam<BadList> {};

// Each refusal must contain the row's words and also end with a position, so position reporting is
// checked for every kind of error.
TEST_P(ManifestReaderErrors, DescribesTheProblemAndWhereItIs) {
  const BadList& bad = GetParam();
  auto manifest = read_manifest(bad.body);
  ASSERT_FALSE(manifest) << "accepted: " << bad.body;
  EXPECT_NE(manifest.error().find(bad.words), std::string::npos) << manifest.error();
  EXPECT_TRUE(std::regex_search(manifest.error(), std::regex(" at line [0-9]+ column [0-9]+$")))
      << manifest.error();
}

const std::string ENTRY = R"({"path":"a","size":1,"sha256":"00"})";

// In the LongTextIsShortened row, a long string is quoted only to its first 64 characters followed
// by "...". In the NulAfterDocument row, the length 34 keeps the NUL and the text after it inside
// the body.
INSTANTIATE_TEST_SUITE_P(
    Table, ManifestReaderErrors,
    testing::Values(
        BadList{"MissingVersion", R"({"files":[]})", "missing field `version`"},
        BadList{"MissingFiles", R"({"version":"7"})", "missing field `files`"},
        BadList{"MissingPath", R"({"version":"7","files":[{"size":1,"sha256":"00"}]})",
                "missing field `path`"},
        BadList{"MissingSha", R"({"version":"7","files":[{"path":"a","size":1}]})",
                "missing field `sha256`"},
        BadList{"NullOptional", R"({"version":"7","launcher_min":null,"files":[]})",
                "invalid type: null, expected a string"},
        BadList{"NumberAsText", R"({"version":7,"files":[]})",
                "invalid type: integer `7`, expected a string"},
        BadList{"DuplicateFiles", R"({"version":"7","files":[],"files":[]})",
                "duplicate field `files`"},
        BadList{"DuplicateEntryKey",
                R"({"version":"7","files":[{"path":"a","path":"b","size":1,"sha256":"00"}]})",
                "duplicate field `path`"},
        BadList{"ShortManifestArray", R"(["7","",""])",
                "invalid length 3, expected struct Manifest with 4 elements"},
        // Positional: the second element is launcher_min, so the files list is out of place.
        BadList{"VersionAndFilesOnly", R"(["7",[]])", "invalid type: sequence, expected a string"},
        BadList{"LongManifestArray", R"(["7","","",[],{"x":1}])",
                "invalid length 5, expected struct Manifest with 4 elements"},
        BadList{"ShortEntryArray", R"({"version":"7","files":[["a",1]]})",
                "invalid length 2, expected struct FileEntry with 3 elements"},
        BadList{"LongEntryArray", R"({"version":"7","files":[["a",1,"00","x"]]})",
                "invalid length 4, expected struct FileEntry with 3 elements"},
        BadList{"IndexSizeAsText",
                R"({"version":"7","files":[{"path":"a","size":1,"sha256":"00","index_size":"9"}]})",
                "string \"9\""},
        BadList{"DuplicateIndexDigest",
                R"({"version":"7","files":[{"path":"a","size":1,"sha256":"00","index_sha256":"1",)"
                R"("index_sha256":"2"}]})",
                "duplicate field `index_sha256`"},
        BadList{"TopLevelText", R"("list")",
                "invalid type: string \"list\", expected struct Manifest"},
        BadList{"FilesAsObject", R"({"version":"7","files":{}})",
                "invalid type: map, expected a sequence"},
        BadList{"EntryAsText", R"({"version":"7","files":["a"]})", "expected struct FileEntry"},
        BadList{"SizeWithFraction", R"({"version":"7","files":[["a",3.0,"00"]]})",
                "floating point `3.0`"},
        BadList{"SizeHalf", R"({"version":"7","files":[["a",12.5,"00"]]})",
                "floating point `12.5`"},
        BadList{"SizeAsText", R"({"version":"7","files":[["a","3","00"]]})", "string \"3\""},
        BadList{
            "LongTextIsShortened",
            R"({"version":"7","files":[["a",")" + std::string(64, 'x') + std::string(100000, 'y') +
                R"(","00"]]})",
            "invalid type: string \"" + std::string(64, 'x') + "\"..., expected a non-negative"},
        BadList{"SizeNegative", R"({"version":"7","files":[["a",-1,"00"]]})", "integer `-1`"},
        BadList{"SizeBeyond64Bits", R"({"version":"7","files":[["a",18446744073709551616,"00"]]})",
                "integer `18446744073709551616`"},
        BadList{"TrailingCharacters", R"({"version":"7","files":[]} x)", "expected end of input"},
        BadList{"SecondDocument", R"({"version":"7","files":[]}{})", "expected end of input"},
        // A NUL byte is no white space, though the JSON library would take it for the end.
        BadList{"NulAfterDocument", std::string("{\"version\":\"7\",\"files\":[]}\0garbage", 34),
                "expected end of input"},
        BadList{"CutOff", R"({"version":"7","files":[)", "unexpected end of input"},
        BadList{"NotUtf8", "{\"version\":\"\xff\",\"files\":[]}", "UTF-8"},
        BadList{"TooDeep", R"({"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}",
                "nesting deeper than"}),
    [](const testing::TestParamInfo<BadList>& param_info) {
      // Each row's name becomes the test name, so names must be unique identifiers that gtest
      // accepts.
      return std::string(param_info.param.name);
    });

// Each entry costs the same in memory however short its text, so the count is bounded.
TEST(ManifestReader, HoldsAtMostTheBoundOfEntries) {
  struct Case {
    std::size_t entries;
    bool accepted;
  };
  // The bound is checked at MAX_LIST_ENTRIES and one past it, and the refusal states the bound as
  // 1000000.
  for (const Case c : {Case{MAX_LIST_ENTRIES, true}, Case{MAX_LIST_ENTRIES + 1, false}}) {
    std::string text = R"({"version":"7","files":[)";
    // The first entry is 9 characters and each later one 10, so this reserve fits the whole body
    // with its closing "]}".
    text.reserve(text.size() + c.entries * 10 + 2);
    for (std::size_t i = 0; i < c.entries; ++i) text += i == 0 ? R"(["",0,""])" : R"(,["",0,""])";
    text += "]}";
    auto manifest = read_manifest(text);
    ASSERT_EQ(manifest.ok(), c.accepted) << c.entries;
    if (manifest) {
      EXPECT_EQ(manifest->files.size(), c.entries);
    } else {
      // The refusal points at the entry past the bound.
      EXPECT_EQ(manifest.error(),
                "more than 1000000 files at line 1 column " + std::to_string(text.size() - 10));
    }
  }
}

TEST(ManifestReader, EmptyBodyIsAnEndOfInputAtTheStart) {
  auto manifest = read_manifest("");
  ASSERT_FALSE(manifest);
  EXPECT_NE(manifest.error().find("end of input"), std::string::npos) << manifest.error();
  EXPECT_TRUE(manifest.error().ends_with(" at line 1 column 0")) << manifest.error();
}

TEST(ManifestReader, PositionCountsLines) {
  auto manifest = read_manifest("{\n  \"version\": \"7\",\n  \"files\": \"x\"\n}");
  ASSERT_FALSE(manifest);
  EXPECT_TRUE(manifest.error().ends_with(" at line 3 column 14")) << manifest.error();
}

TEST(ManifestReader, WhiteSpaceMaySurroundTheDocument) {
  // Spaces, CR, LF and tabs before and after the document are accepted, unlike the NUL byte
  // refused in the error table.
  auto manifest = read_manifest(" \r\n\t{\"version\":\"7\",\"files\":[" + ENTRY + "]}\n\n ");
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->files.size(), 1u);
}

}  // namespace
}  // namespace ember
