/*
 * Checks that the record of installed runtime archives loads into an empty map for any file it
 * cannot fully accept, and that saving writes an indented object which loads back equal.
 */
#include "wine/installed_archives.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace ember::test {
namespace {

// A record in the earlier form, a path key with its digest, is named by cutting the path before
// its first dash; two such keys naming one folder are both dropped, and a key that is no archive
// path is ignored.
TEST(InstalledArchivesTest, ReadingIsLenient) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nothing: no file
    InstalledArchives expected;
  };
  const InstalledArchive wine{"wine.tar.zst", "AB"};
  const Case cases[] = {
      {"missing file", std::nullopt, {}},
      {"empty file", "", {}},
      {"one record with white space around",
       " \n{\"wine\": {\"path\": \"wine.tar.zst\", \"sha256\": \"AB\"}}\n ",
       {{"wine", wine}}},
      {"later duplicate wins",
       R"({"wine": {"path": "x", "sha256": "1"}, "wine": {"path": "wine.tar.zst", "sha256": "AB"}})",
       {{"wine", wine}}},
      {"a record as earlier launchers wrote it",
       R"({"wine.tar.zst": "AB", "notes": "x"})",
       {{"wine", wine}}},
      {"two earlier records for one folder",
       R"({"wine-8.0.tar.zst": "A", "wine-9.0.tar.zst": "B", "dxvk-2.tar.zst": "C"})",
       {{"dxvk", {"dxvk-2.tar.zst", "C"}}}},
      {"not an object", R"(["a", "1"])", {}},
      {"a record without its digest", R"({"wine": {"path": "wine.tar.zst"}})", {}},
      {"a digest not a string", R"({"wine": {"path": "wine.tar.zst", "sha256": 2}})", {}},
      {"nested deeper", R"({"wine": {"path": {"a": "b"}, "sha256": "AB"}})", {}},
      {"text after the object", R"({"wine": {"path": "a", "sha256": "1"}} x)", {}},
      {"second object", R"({}{})", {}},
      {"NUL and text after the object", std::string("{}\0x", 4), {}},
      {"malformed", R"({"a": )", {}},
      {"not UTF-8", "{\"wine\": {\"path\": \"\xff\", \"sha256\": \"AB\"}}", {}},
  };
  // Each case gets its own folder, so no file from an earlier case is read.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    if (c.content) write_file(folder / "installed.json", *c.content);
    EXPECT_EQ(load_installed_archives(folder / "installed.json"), c.expected);
  }
}

// Two-space indentation, with "path" before "sha256" in each entry.
TEST(InstalledArchivesTest, WritingIsPrettyAndReplacesTheFile) {
  EXPECT_EQ(installed_archives_text({}), "{}");
  EXPECT_EQ(installed_archives_text({{"wine", {"wine-9.tar.zst", "AbC"}}}),
            "{\n  \"wine\": {\n    \"path\": \"wine-9.tar.zst\",\n    \"sha256\": \"AbC\"\n  }\n}");

  TempDir folder;
  const auto file = folder / "installed.json";
  // Longer than the new content, so any leftover tail would break the load below.
  write_file(file, "a much longer and broken earlier content that must disappear entirely");
  InstalledArchives record{{"wine", {"wine.tar.zst", "aa"}}, {"dxvk", {"dxvk.tar.zst", "bb"}}};
  ASSERT_TRUE(save_installed_archives(file, record));
  EXPECT_EQ(load_installed_archives(file), record);
  EXPECT_FALSE(std::filesystem::exists(folder / "installed.json.tmp"));

  // A missing parent folder fails with the path and the system's own error text.
  auto failed = save_installed_archives(folder / "missing" / "installed.json", record);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "cannot write " + (folder / "missing" / "installed.json").string() +
                                ": No such file or directory");
}

}  // namespace
}  // namespace ember::test
