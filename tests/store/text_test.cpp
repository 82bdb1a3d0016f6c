#include "store/text.h"

#include <gtest/gtest.h>

#include <string>

namespace ember::text {
namespace {

TEST(Utf8Test, AcceptsWellFormedText) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("plain"));
  EXPECT_TRUE(is_valid_utf8("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91"));
  EXPECT_TRUE(is_valid_utf8(std::string_view("\0", 1)));
  EXPECT_TRUE(is_valid_utf8("\xF4\x8F\xBF\xBF"));  // U+10FFFF
}

TEST(Utf8Test, RefusesEverythingElse) {
  for (const char* bad : {"\xFF", "\x80", "\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80",
                          "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "a\xE2\x82", "\xC3\x28"})
    EXPECT_FALSE(is_valid_utf8(bad)) << testing::PrintToString(bad);
}

TEST(Utf8Test, TableOfWellFormedAndBrokenSequences) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"\xc3\xa9", true},                  // U+00E9
      {"\xe2\x82\xac", true},              // U+20AC
      {"\xf0\x9f\x98\x80", true},          // U+1F600
      {"\xf4\x8f\xbf\xbf", true},          // U+10FFFF
      {std::string("a\0b", 3), true},      // NUL is a character
      {"\xe9", false},                     // Latin-1
      {"\xc0\xaf", false},                 // overlong "/"
      {"\xe0\x80\xaf", false},             // overlong, three bytes
      {"\xed\xa0\x80", false},             // a surrogate
      {"\xf4\x90\x80\x80", false},         // above U+10FFFF
      {"\xc3", false},                     // cut short
      {"\xe2\x82", false},                 // cut short
      {"\x80", false},                     // a lone continuation byte
      {"\xf8\x88\x80\x80\x80", false},     // five-byte form
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << ::testing::PrintToString(c.text);
}

TEST(TrimTest, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_white_space(""), "");
  EXPECT_EQ(trim_white_space(" \t\r\n\v\f"), "");
  EXPECT_EQ(trim_white_space("  a b  "), "a b");
  EXPECT_EQ(trim_white_space("\xC2\xA0x\xE3\x80\x80"), "x");          // NBSP, ideographic space
  EXPECT_EQ(trim_white_space("\xE2\x80\xA8x\xE2\x80\x89"), "x");      // line sep., thin space
  EXPECT_EQ(trim_white_space("\xC2\x85x\xE1\x9A\x80"), "x");          // NEL, Ogham space
  EXPECT_EQ(trim_white_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");      // zero width: not white
  EXPECT_EQ(trim_white_space("x\xC3\xA9"), "x\xC3\xA9");
}

TEST(TrimTest, StopsAtBytesThatAreNotUtf8) {
  EXPECT_EQ(trim_white_space(" \xFF "), "\xFF");
  EXPECT_EQ(trim_white_space("\xA0x"), "\xA0x");  // a lone continuation byte is not NBSP
  EXPECT_EQ(trim_white_space("x\xA0"), "x\xA0");
}

}  // namespace
}  // namespace ember::text
