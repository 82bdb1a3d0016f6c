#include "wine/installed_archives.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace ember::test {
namespace {

TEST(InstalledArchivesTest, ReadingIsLenient) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nothing: no file
    InstalledArchives expected;
  };
  const Case cases[] = {
      {"missing file", std::nullopt, {}},
      {"empty file", "", {}},
      {"one pair with white space around",
       " \n{\"wine.tar.zst\": \"AB\"}\n ",
       {{"wine.tar.zst", "AB"}}},
      {"later duplicate wins", R"({"a": "1", "a": "2", "b": "3"})", {{"a", "2"}, {"b", "3"}}},
      {"not an object", R"(["a", "1"])", {}},
      {"value not a string", R"({"a": "1", "b": 2})", {}},
      {"nested value", R"({"a": {"b": "c"}})", {}},
      {"text after the object", R"({"a": "1"} x)", {}},
      {"second object", R"({"a": "1"}{})", {}},
      {"NUL and text after the object", std::string("{\"a\": \"1\"}\0x", 12), {}},
      {"malformed", R"({"a": )", {}},
      {"not UTF-8", "{\"a\": \"\xff\"}", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    if (c.content) write_file(folder / "installed.json", *c.content);
    EXPECT_EQ(load_installed_archives(folder / "installed.json"), c.expected);
  }
}

TEST(InstalledArchivesTest, WritingIsPrettyAndReplacesTheFile) {
  EXPECT_EQ(installed_archives_text({}), "{}");
  EXPECT_EQ(installed_archives_text({{"wine-9.tar.zst", "AbC"}}),
            "{\n  \"wine-9.tar.zst\": \"AbC\"\n}");

  TempDir folder;
  const auto file = folder / "installed.json";
  write_file(file, "a much longer and broken earlier content that must disappear entirely");
  InstalledArchives record{{"wine.tar.zst", "aa"}, {"dxvk.tar.zst", "bb"}};
  ASSERT_TRUE(save_installed_archives(file, record));
  EXPECT_EQ(load_installed_archives(file), record);
  EXPECT_FALSE(std::filesystem::exists(folder / "installed.json.tmp"));

  auto failed = save_installed_archives(folder / "missing" / "installed.json", record);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "cannot write " + (folder / "missing" / "installed.json").string() +
                                ": No such file or directory");
}

}  // namespace
}  // namespace ember::test
