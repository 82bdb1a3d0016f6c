#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

namespace ember::text {
namespace {

TEST(Utf8Test, TableOfWellFormedAndBrokenSequences) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"\xc3\xa9", true},          // U+00E9
      {"\xe2\x82\xac", true},      // U+20AC
      {"\xf0\x9f\x98\x80", true},  // U+1F600
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91", true},
      {"\xf4\x8f\xbf\xbf", true},    // U+10FFFF
      {std::string("\0", 1), true},  // NUL is a character
      {std::string("a\0b", 3), true},
      {"\xe9", false},  // Latin-1
      {"\xFF", false},
      {"\xc0\xaf", false},          // overlong "/"
      {"\xe0\x80\xaf", false},      // overlong, three bytes
      {"\xed\xa0\x80", false},      // a surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", false},  // a lead byte Unicode never uses
      {"\xc3", false},              // cut short
      {"\xe2\x82", false},          // cut short
      {"a\xE2\x82", false},
      {"\xC3\x28", false},              // the second byte is no continuation
      {"\x80", false},                  // a lone continuation byte
      {"\xf8\x88\x80\x80\x80", false},  // five-byte form
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_valid_utf8(c.text), c.valid) << ::testing::PrintToString(c.text);
}

TEST(ToValidUtf8Test, ReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const std::string replacement = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"", ""},
      {"wine-9.0", "wine-9.0"},
      {"caf\xC3\xA9 \xF0\x9F\x8D\xB7", "caf\xC3\xA9 \xF0\x9F\x8D\xB7"},
      {"a\xFF"
       "b",
       "a" + replacement + "b"},
      {"\xC3", replacement},  // cut short at the end
      {"\xE2\x82"
       "x",
       replacement + "x"},                      // a truncated three-byte sequence is one subpart
      {"\xF0\x9F\x8D", replacement},            // and so is a truncated four-byte one
      {"\xC0\xAF", replacement + replacement},  // overlong: both bytes are invalid on their own
      {"\xE0\x80\xAF", replacement + replacement + replacement},  // overlong, three bytes
      {"\xED\xA0\x80", replacement + replacement + replacement},  // a surrogate
      {"\xF4\x90\x80\x80",
       replacement + replacement + replacement + replacement},  // above U+10FFFF
      {"\x80\x80", replacement + replacement},                  // lone continuation bytes, one each
  };
  for (const auto& c : cases)
    EXPECT_EQ(to_valid_utf8(c.bytes), c.text) << ::testing::PrintToString(c.bytes);
}

// Counting and cutting see a broken sequence as the one U+FFFD it shows as, so a field's
// limit counts what the player sees.
TEST(Utf8CountTest, CountsEachMaximalInvalidSubpartAsOneCharacter) {
  struct Case {
    std::string text;
    std::size_t length;
    std::size_t offset_of_second;  // where the second character starts
  };
  const Case cases[] = {
      {"ab", 2, 1},
      {"\xC3\xA9x", 2, 2},
      {"\xE2\x82"
       "x",
       2, 2},                          // a truncated three-byte sequence is one
      {"\xC0\xAFx", 3, 1},             // overlong: each byte is one
      {"\x80\x80", 2, 1},              // lone continuation bytes, one each
      {"\xF0\x9F\x8D\xB7\xFF", 2, 4},  // a whole four-byte character, then a broken byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_length(c.text), c.length) << ::testing::PrintToString(c.text);
    EXPECT_EQ(utf8_length(c.text), utf8_length(to_valid_utf8(c.text)))
        << ::testing::PrintToString(c.text);
    EXPECT_EQ(utf8_offset(c.text, 1), c.offset_of_second) << ::testing::PrintToString(c.text);
    EXPECT_EQ(utf8_offset(c.text, c.length + 3), c.text.size());
  }
}

TEST(PositionInTest, CountsLineBreaksBeforeTheOffsetAndTheBytesSinceTheLast) {
  struct Case {
    std::size_t offset;
    std::size_t line_breaks;
    std::size_t column;
  };
  const std::string text = "{\n  \"a\": 1,\n\n  x";
  const Case cases[] = {{0, 0, 0},  {1, 0, 1},  {2, 1, 0}, {5, 1, 3},
                        {12, 2, 0}, {13, 3, 0}, {15, 3, 2}};
  for (const auto& c : cases) {
    const TextPosition at = position_in(text, c.offset);
    EXPECT_EQ(at.line_breaks, c.line_breaks) << c.offset;
    EXPECT_EQ(at.column, c.column) << c.offset;
  }
}

TEST(TrimTest, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_white_space(""), "");
  EXPECT_EQ(trim_white_space(" \t\r\n\v\f"), "");
  EXPECT_EQ(trim_white_space("  a b  "), "a b");
  EXPECT_EQ(trim_white_space("\xC2\xA0x\xE3\x80\x80"), "x");      // NBSP, ideographic space
  EXPECT_EQ(trim_white_space("\xE2\x80\xA8x\xE2\x80\x89"), "x");  // line sep., thin space
  EXPECT_EQ(trim_white_space("\xC2\x85x\xE1\x9A\x80"), "x");      // NEL, Ogham space
  EXPECT_EQ(trim_white_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // zero width: not white
  EXPECT_EQ(trim_white_space("x\xC3\xA9"), "x\xC3\xA9");
}

TEST(TrimTest, StopsAtBytesThatAreNotUtf8) {
  EXPECT_EQ(trim_white_space(" \xFF "), "\xFF");
  EXPECT_EQ(trim_white_space("\xA0x"), "\xA0x");  // a lone continuation byte is not NBSP
  EXPECT_EQ(trim_white_space("x\xA0"), "x\xA0");
}

}  // namespace
}  // namespace ember::text
