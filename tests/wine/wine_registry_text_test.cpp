#include "wine/wine_registry_text.h"

#include <gtest/gtest.h>

#include <ostream>

namespace ember {
namespace {

// The shape of a Wine 8 user.reg, cut down to what the cases need.
constexpr std::string_view USER_REG = R"(WINE REGISTRY Version 2
;; All keys relative to \\User\\S-1-5-21-0-0-0-1000

#arch=win64

[Console] 1797145672
#time=1dd8ad0ab353140
"TEMP"="C:\\not\\this\\key"

[Environment] 1797145672
#time=1dd8ad0ab353140
"TEMP"="C:\\users\\player\\Temp"
"TMP"=str(2):"%USERPROFILE%\\Temp"
"Quoted"="say \"hi\"\tnow"
"Accented"="C:\\users\\j\xfcrgen\\Temp"
"Emoji"="\xd83d\xde00!"
"Lonely"="\xd800x"
"Count"=dword:00000001
"Broken"="no closing quote

[Environment\\Sub] 1797145672
"TEMP"="C:\\sub"
)";

struct Case {
  const char* what;
  std::string_view key;
  std::string_view name;
  std::optional<std::string> expected;
  friend void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }
};

class RegistryStringValue : public ::testing::TestWithParam<Case> {};

TEST_P(RegistryStringValue, ReadsTheValueOfItsOwnKeyOnly) {
  const Case& c = GetParam();
  EXPECT_EQ(registry_string_value(USER_REG, c.key, c.name), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryStringValue,
    ::testing::Values(
        Case{"a plain string, its doubled backslashes undone", "Environment", "TEMP",
             "C:\\users\\player\\Temp"},
        Case{"key and value names in another letter case", "environment", "temp",
             "C:\\users\\player\\Temp"},
        Case{"an expandable string is read as written", "Environment", "TMP",
             "%USERPROFILE%\\Temp"},
        Case{"quote and tab escapes", "Environment", "Quoted", "say \"hi\"\tnow"},
        Case{"\\x escapes are UTF-16 units, given out as UTF-8", "Environment", "Accented",
             "C:\\users\\j\xc3\xbcrgen\\Temp"},
        Case{"a surrogate pair is one character", "Environment", "Emoji", "\xf0\x9f\x98\x80!"},
        Case{"a lone surrogate becomes U+FFFD", "Environment", "Lonely", "\xef\xbf\xbdx"},
        Case{"a sub-key is another key", "Environment\\Sub", "TEMP", "C:\\sub"},
        Case{"a number is not a string", "Environment", "Count", std::nullopt},
        Case{"a string without its closing quote", "Environment", "Broken", std::nullopt},
        Case{"a value the key does not have", "Environment", "PATH", std::nullopt},
        Case{"a key the file does not have", "Volatile Environment", "TEMP", std::nullopt}));

TEST(RegistryStringValueText, WindowsLineEndsAndAnEmptyFile) {
  EXPECT_EQ(
      registry_string_value("[Environment] 1\r\n\"TEMP\"=\"C:\\\\t\"\r\n", "Environment", "TEMP"),
      "C:\\t");
  EXPECT_EQ(registry_string_value("", "Environment", "TEMP"), std::nullopt);
}

}  // namespace
}  // namespace ember
