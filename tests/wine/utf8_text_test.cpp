#include "wine/utf8_text.h"

#include <gtest/gtest.h>

namespace ember {
namespace {

TEST(ToValidUtf8Test, ReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const std::string R = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"wine-9.0", "wine-9.0"},
      {"caf\xC3\xA9 \xF0\x9F\x8D\xB7", "caf\xC3\xA9 \xF0\x9F\x8D\xB7"},
      {"a\xFF" "b", "a" + R + "b"},
      {"\xC3", R},                    // cut short at the end
      {"\xE2\x82" "x", R + "x"},      // a truncated three-byte sequence is one subpart
      {"\xC0\xAF", R + R},            // overlong: both bytes are invalid on their own
      {"\xED\xA0\x80", R + R + R},    // a surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(to_valid_utf8(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace ember
