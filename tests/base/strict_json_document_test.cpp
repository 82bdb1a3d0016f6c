/*
 * Tests read_strict_document, which parses JSON text into an nlohmann::json but refuses repeated
 * keys in one object and nesting beyond MAX_JSON_NESTING. Syntax faults come back in the library's
 * full sentence, or with JsonWording::Description as the description part alone.
 * StrictDocumentRules shapes the read: repeated_keys chooses whether the last of a repeated key
 * counts, wanted is called with each value's path to decide whether it is built, and take_member
 * receives each root member as it is read. The optional third argument reports how many characters
 * had been taken when the read stopped.
 */
#include "base/strict_json_document.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace ember {
namespace {

using json = nlohmann::json;
using ::testing::StartsWith;

// Gives as many opening brackets as closing ones, e.g. 2 gives "[[]]", one nesting level per
// bracket.
std::string nested_arrays(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

// Each level opens one object keyed "a", e.g. 2 gives {"a":{"a":1}}.
std::string nested_objects(std::size_t levels) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += "{\"a\":";
  text += "1";
  return text + std::string(levels, '}');
}

// Rules under which a repeated key is not refused and its later value replaces the earlier one.
StrictDocumentRules last_counts() {
  StrictDocumentRules rules;
  rules.repeated_keys = RepeatedKeys::LastCounts;
  return rules;
}

TEST(StrictJsonDocument, BuildsWhatTheLibraryWouldForATextWithinTheRules) {
  // These texts cover the largest 64-bit unsigned literal, equal objects side by side (no repeated
  // key within one object), a bare string, and a scalar wrapped in white space.
  const char* texts[] = {
      R"({"a":[1,-2,3.5,"x",true,null,{}],"b":{"c":{"d":[]}},"e":18446744073709551615})",
      R"([{"a":1},{"a":1},[[]]])",
      R"("just a string")",
      " \n 0 \t",
  };
  for (const char* text : texts) {
    const auto document = read_strict_document(text);
    ASSERT_TRUE(document.ok()) << text << ": " << document.error();
    const json whole = json::parse(text);
    EXPECT_EQ(*document, whole) << text;
    // The kinds of number stay apart as the library keeps them.
    EXPECT_EQ(document->dump(), whole.dump()) << text;
  }
}

TEST(StrictJsonDocument, ARepeatedKeyIsRefusedAtAnyDepthUnlessTheLastCounts) {
  struct Case {
    const char* text;
    const char* refusal;  // in the library's wording
    std::size_t read;     // characters taken when the key was refused
    const char* last;     // the document when the last counts
  };
  // The read count runs through the repeated key's closing quote, e.g. {"a":1,"a" is 10
  // characters, so the refusal comes before that key's value is parsed.
  const Case cases[] = {
      {R"({"a":1,"a":2})", R"(the JSON text repeats the key "a" in one object)", 10, R"({"a":2})"},
      {R"({"a":{"b":1,"c":2,"b":{"x":1}}})", R"(the JSON text repeats the key "b" in one object)",
       21, R"({"a":{"b":{"x":1},"c":2}})"},
      {R"([0,[{"k":[]},{"k":1,"k":[2]}]])", R"(the JSON text repeats the key "k" in one object)",
       23, R"([0,[{"k":[]},{"k":[2]}]])"},
      // Keys are compared as the escapes decode.
      {R"({"\u0061":1,"a":2})", R"(the JSON text repeats the key "a" in one object)", 15,
       R"({"a":2})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::size_t read = 0;
    const auto refused = read_strict_document(c.text, {}, &read);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), c.refusal);
    EXPECT_EQ(read, c.read);
    // Description wording replaces the library-style sentence with a short one that begins
    // "repeated key".
    StrictDocumentRules description;
    description.wording = JsonWording::Description;
    const auto worded = read_strict_document(c.text, description);
    ASSERT_FALSE(worded.ok());
    EXPECT_THAT(worded.error(), StartsWith("repeated key \""));
    const auto last = read_strict_document(c.text, last_counts());
    ASSERT_TRUE(last.ok()) << last.error();
    EXPECT_EQ(*last, json::parse(c.last));
  }
  // Distinct keys that differ only past a common start are no repeat.
  EXPECT_TRUE(read_strict_document(R"({"a":1,"ab":2,"a\u0000":3})").ok());
  // A very long repeated key is named by its start only.
  const std::string key(100000, 'k');
  // With a 100000-character key, the refusal quotes only its first 64 characters, followed by
  // "...".
  const auto long_key = read_strict_document("{\"" + key + "\":1,\"" + key + "\":2}");
  ASSERT_FALSE(long_key.ok());
  EXPECT_EQ(long_key.error(),
            "the JSON text repeats the key \"" + key.substr(0, 64) + "\"... in one object");
}

TEST(StrictJsonDocument, NestingIsBoundedBeforeAnythingIsBuilt) {
  struct Case {
    const char* name;
    std::string inside;  // 64 levels
    std::string beyond;  // 65 levels
  };
  // In the third case the outer object adds one level, so "skip" with 63 nested arrays is exactly
  // 64 levels; nothing under "skip" is built, but its depth still counts.
  const Case cases[] = {
      {"arrays", nested_arrays(MAX_JSON_NESTING), nested_arrays(MAX_JSON_NESTING + 1)},
      {"objects", nested_objects(MAX_JSON_NESTING), nested_objects(MAX_JSON_NESTING + 1)},
      {"in a value left out", "{\"skip\":" + nested_arrays(MAX_JSON_NESTING - 1) + "}",
       "{\"skip\":" + nested_arrays(MAX_JSON_NESTING) + "}"},
  };
  StrictDocumentRules only_kept;
  // path.front().key is the root member's key, so every value under "skip" is left out.
  only_kept.wanted = [](std::span<const JsonStep> path) { return path.front().key != "skip"; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(read_strict_document(c.inside, only_kept).ok());
    const auto deep = read_strict_document(c.beyond, only_kept);
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error(), "the JSON text is nested more than 64 levels deep");
  }
  // Megabytes of "[" stop at the 65th.
  std::size_t read = 0;
  // Eight mebibytes of "[" are refused after 65 characters, the first bracket past the bound,
  // instead of the whole text being scanned.
  const auto huge = read_strict_document(std::string(8u << 20, '['), {}, &read);
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(read, MAX_JSON_NESTING + 1);
}

TEST(StrictJsonDocument, TheParsersFaultsKeepTheirWordsAndPositions) {
  struct Case {
    std::string text;
    const char* library;  // the whole sentence in the library's wording
  };
  // The cases are end of input after a key, trailing text after a value, a NUL byte after the
  // document, and an empty text.
  const Case cases[] = {
      {"{\"a\":",
       "[json.exception.parse_error.101] parse error at line 1, column 6: syntax error "
       "while parsing value - unexpected end of input; expected '[', '{', or a literal"},
      {"{\"a\":1}\n x",  // the library's "last read" runs from the value's last token
       "[json.exception.parse_error.101] parse error at line 2, column 2: syntax error while "
       "parsing value - invalid literal; last read: '1}<U+000A> x'; expected end of input"},
      {std::string("{\"a\":1}\n \0{}", 12),
       "[json.exception.parse_error.101] parse error at line 2, column 2: syntax error while "
       "parsing value - unexpected NUL byte; expected end of input"},
      {"",
       "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while "
       "parsing value - unexpected end of input; expected '[', '{', or a literal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto library = read_strict_document(c.text);
    ASSERT_FALSE(library.ok());
    EXPECT_EQ(library.error(), c.library);
    StrictDocumentRules description;
    description.wording = JsonWording::Description;
    const auto worded = read_strict_document(c.text, description);
    ASSERT_FALSE(worded.ok());
    // The library's sentence is its head (exception id, line and column) followed by ": " and the
    // same description.
    EXPECT_TRUE(library.error().ends_with(": " + worded.error())) << worded.error();
  }
}

TEST(StrictJsonDocument, ValuesLeftOutAreCheckedButNotBuilt) {
  // Only the root's members and the members of "keep" are wanted.
  StrictDocumentRules rules;
  // A path of size 1 is a root member, and !element rules out root array elements, so
  // [1,2,{"keep":1}] builds as []. At depth 2 only object members of "keep" are wanted; their own
  // contents are left out, so a wanted array like [1,2] comes back as [].
  rules.wanted = [](std::span<const JsonStep> path) {
    if (path.size() == 1) return !path[0].element;
    return path.size() == 2 && path[0].key == "keep" && !path[1].element;
  };
  struct Case {
    const char* text;
    std::optional<const char*> built;  // nothing: refused
  };
  const Case cases[] = {
      {R"({"keep":{"a":[1,2],"b":{"c":1}},"other":{"a":1}})",
       R"({"keep":{"a":[],"b":{}},"other":{}})"},
      {R"([1,2,{"keep":1}])", "[]"},
      // A key repeated inside a value left out is not looked at; one among built
      // members is.
      {R"({"other":{"x":1,"x":2}})", R"({"other":{}})"},
      {R"({"keep":{"x":{"y":1,"y":2}}})", R"({"keep":{"x":{}}})"},
      {R"({"keep":{"x":1,"x":2}})", std::nullopt},
      // What is left out must still be valid JSON text.
      {R"({"other":{"x":tru}})", std::nullopt},
      {"{\"other\":\"\xff\"}", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto document = read_strict_document(c.text, rules);
    ASSERT_EQ(document.ok(), c.built.has_value()) << (document.ok() ? "" : document.error());
    if (c.built) {
      EXPECT_EQ(*document, json::parse(*c.built));
    }
  }
}

TEST(StrictJsonDocument, ElementsAreWantedByTheirPlace) {
  // The first two elements of a root array, and the first of any array inside them.
  StrictDocumentRules rules;
  // Every step must be an element, with an index below 2 at the root and below 1 deeper down.
  rules.wanted = [](std::span<const JsonStep> path) {
    for (std::size_t i = 0; i < path.size(); ++i)
      if (!path[i].element || path[i].index >= (i == 0 ? 2U : 1U)) return false;
    return true;
  };
  struct Case {
    const char* text;
    const char* built;
  };
  // In the third case {"a":1} is element 0 and builds as {} because its member is no element;
  // [[7,8],9] is element 1, keeping only [7,8] cut to [7], while 9 at index 1 is dropped.
  const Case cases[] = {
      {"[1,2,3,4]", "[1,2]"},
      {"[[1,2],[3,4],[5,6]]", "[[1],[3]]"},
      // Places count every element, also those left out.
      {R"([{"a":1},[[7,8],9]])", "[{},[[7]]]"},
  };
  for (const auto& c : cases) {
    const auto document = read_strict_document(c.text, rules);
    ASSERT_TRUE(document.ok()) << c.text << ": " << document.error();
    EXPECT_EQ(*document, json::parse(c.built)) << c.text;
  }
}

TEST(StrictJsonDocument, ATakerGetsEveryMemberOfTheRootAsItIsRead) {
  struct Case {
    const char* text;
    std::vector<std::pair<std::string, json>> taken;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {R"({"a":1,"b":[1,{"c":2}],"a":"again"})",
       {{"a", 1}, {"b", json::parse(R"([1,{"c":2}])")}, {"a", "again"}},
       std::nullopt},
      {R"({})", {}, std::nullopt},
      // The taker stops the read at the member it refuses.
      {R"({"a":1,"bad":2,"c":3})", {{"a", 1}}, "no bad members"},
      // Members of anything but a root object stay in the document.
      {R"([{"a":1}])", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::pair<std::string, json>> taken;
    // With last_counts the repeated root key "a" is not refused, so the taker sees both of its
    // values in the order read.
    StrictDocumentRules rules = last_counts();
    // The taker may move the value out; a Failure it returns stops the read, and that Failure's
    // message becomes the document's error.
    rules.take_member = [&taken](std::string& key, json& value) -> Outcome {
      if (key == "bad") return Failure{ErrorCode::Damaged, "no bad members"};
      taken.emplace_back(key, std::move(value));
      return {};
    };
    const auto document = read_strict_document(c.text, rules);
    EXPECT_EQ(taken, c.taken);
    if (c.refusal) {
      ASSERT_FALSE(document.ok());
      EXPECT_EQ(document.error(), *c.refusal);
    } else {
      ASSERT_TRUE(document.ok()) << document.error();
      // Taken root members do not stay in the document, so a root object comes back empty, while a
      // root array comes back whole.
      EXPECT_EQ(*document, document->is_object() ? json::object() : json::parse(c.text));
    }
  }
}

}  // namespace
}  // namespace ember
