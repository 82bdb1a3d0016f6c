/*
 * Tests read_strict_json, which feeds a text's parse events to a StrictJsonReader and returns an
 * Outcome. AnyJsonValue accepts any value and words its refusals in the chosen JsonWording; a
 * reader deriving from the bare base class refuses every event as "unreadable document". The tests
 * cover the nesting bound, the two wordings of parser faults, NUL bytes inside and after a
 * document, and how far the read had got when it stopped.
 */
#include "base/strict_json_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace ember {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Overrides nothing: the base refuses every event.
class NothingAccepted final : public StrictJsonReader {};

// Gives as many opening brackets as closing ones, each bracket one nesting level.
std::string nested(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

// When given, read receives how many characters had been taken when reading stopped.
Outcome read_any(std::string_view text, JsonWording wording, std::size_t* read = nullptr) {
  AnyJsonValue reader(wording);
  return read_strict_json(text, reader, read);
}

TEST(StrictJsonReader, TheNestingBoundIsTheSameInBothWordings) {
  struct Case {
    JsonWording wording;
    const char* refusal;
  };
  const Case cases[] = {
      {JsonWording::Library, "the JSON text is nested more than 64 levels deep"},
      {JsonWording::Description, "nesting deeper than 64 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal);
    EXPECT_TRUE(read_any(nested(MAX_JSON_NESTING), c.wording).ok());
    const auto deep = read_any(nested(MAX_JSON_NESTING + 1), c.wording);
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error(), c.refusal);
    // A text far past the bound is refused in the same way.
    EXPECT_FALSE(read_any(nested(100000), c.wording).ok());
  }
}

TEST(StrictJsonReader, TheParsersFaultIsWordedWithOrWithoutItsHead) {
  const auto whole = read_any("{\"a\":", JsonWording::Library);
  ASSERT_FALSE(whole.ok());
  EXPECT_THAT(whole.error(), StartsWith("[json.exception.parse_error.101] parse error at line 1, "
                                        "column 6: syntax error while parsing value"));
  const auto description = read_any("{\"a\":", JsonWording::Description);
  ASSERT_FALSE(description.ok());
  EXPECT_THAT(description.error(), StartsWith("syntax error while parsing value"));
  EXPECT_TRUE(whole.error().ends_with(": " + description.error())) << whole.error();
}

TEST(StrictJsonReader, ANulByteAfterAWholeDocumentIsATrailingCharacter) {
  const std::string text("{\"a\":1}\n \0{}", 12);
  std::size_t read = 0;
  const auto library = read_any(text, JsonWording::Library, &read);
  ASSERT_FALSE(library.ok());
  EXPECT_EQ(library.error(),
            "[json.exception.parse_error.101] parse error at line 2, column 2: syntax error while "
            "parsing value - unexpected NUL byte; expected end of input");
  EXPECT_EQ(read, 10U);  // the NUL included
  const auto description = read_any(text, JsonWording::Description);
  ASSERT_FALSE(description.ok());
  EXPECT_EQ(description.error(),
            "syntax error while parsing value - unexpected NUL byte; expected end of input");
}

TEST(StrictJsonReader, ANulByteInsideTheDocumentEndsItEarly) {
  // The NUL sits where the value of "a" is expected, and the text is read as ending there, so the
  // fault is an unfinished document rather than a named NUL byte.
  const auto cut = read_any(std::string("{\"a\":\0 1}", 9), JsonWording::Description);
  ASSERT_FALSE(cut.ok());
  EXPECT_THAT(cut.error(), HasSubstr("unexpected end of input"));
}

TEST(StrictJsonReader, EveryEventIsRefusedUnlessAReaderAcceptsIt) {
  for (const char* text : {"null", "true", "1", "-1", "1.5", "\"x\"", "{}", "[]"}) {
    NothingAccepted reader;
    const auto refused = read_strict_json(text, reader);
    ASSERT_FALSE(refused.ok()) << text;
    EXPECT_EQ(refused.error(), "unreadable document") << text;
  }
}

TEST(StrictJsonReader, ReadTellsWhereTheReaderStopped) {
  // The reader refuses the 65th "[", the parser having read just that far.
  std::size_t read = 0;
  // The leading space is one character, then 64 accepted brackets and the refused 65th, which
  // makes 66.
  ASSERT_FALSE(read_any(" " + nested(100), JsonWording::Description, &read).ok());
  EXPECT_EQ(read, 1 + MAX_JSON_NESTING + 1);
}

}  // namespace
}  // namespace ember
