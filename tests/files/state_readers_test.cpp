// The compact reader is only a shortcut: whatever text it is given, the combined
// reader must give exactly what the strict reader gives (an empty record for a text
// the strict reader refuses).

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/state/launcher_state.h"
#include "files/state/state_compact_reader.h"
#include "files/state/state_strict_reader.h"

namespace ember {
namespace {

LauncherState strict_or_empty(std::string_view text) {
  auto strict = read_state_strict(text);
  return strict ? std::move(*strict) : LauncherState{};
}

std::vector<char> bytes(std::string_view text) {
  return std::vector<char>(text.begin(), text.end());
}

LauncherState combined(std::string_view text) { return read_state_text(bytes(text)); }

TEST(StateReaders, CompactReaderTakesWhatTheWriterWrites) {
  const LauncherState written{
      {"data/maps/town.bin", KnownFile{123456, 1700000000, std::string(64, 'a')}},
      {"", KnownFile{0, 0, ""}},
      {"x y~", KnownFile{18446744073709551615ull, 1, "DEADbeef"}}};
  LauncherState moved;
  {
    std::vector<char> text = bytes(state_to_text(written));
    auto compact = read_state_compact(text);
    ASSERT_TRUE(compact.has_value());
    moved = std::move(*compact);
  }  // the records point into the text, which must have gone with them
  EXPECT_EQ(moved, written);
  std::vector<char> empty = bytes("{}");
  const auto none = read_state_compact(empty);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST(StateReaders, CombinedReaderAgreesWithTheStrictOne) {
  const std::string texts[] = {
      R"({"a":[1,2,"x"],"b":[3,4,"y"]})",
      R"({"a":[1,2,"old"],"a":[5,6,"new"]})",  // duplicate: the later counts
      R"({"a":[0,0,""]})",
      R"({"a":[18446744073709551615,1,"x"]})",  // the largest size
      R"({"a":[18446744073709551616,1,"x"]})",  // one more
      R"({"a":[99999999999999999999,1,"x"]})",
      R"({"a":[01,2,"x"]})",  // leading zero
      R"({"a":[00,2,"x"]})",
      R"({"a":[-1,2,"x"]})",
      R"({"a":[-0,2,"x"]})",
      R"({"a":[1.0,2,"x"]})",
      R"({"a":[1e3,2,"x"]})",
      R"({"a":[1E3,2,"x"]})",
      R"({"a":[1,2,"x"]}  )",  // white space after the value is allowed
      "{\"a\":[1,2,\"x\"]}\n\t\r",
      R"({"a":[1,2,"x"]} x)",
      R"({"a":[1,2,"x"]},)",
      R"( {"a":[1,2,"x"]})",  // not compact, still valid
      R"({ "a" : [ 1 , 2 , "x" ] })",
      "\xef\xbb\xbf{\"a\":[1,2,\"x\"]}",  // byte order mark
      R"({"a\"b":[1,2,"x"]})",            // escapes
      R"({"a\\b":[1,2,"x"]})",
      R"({"\u0041":[1,2,"x"]})",
      R"({"a":[1,2,"\u00e9"]})",
      R"({"\ud800":[1,2,"x"]})",        // lone surrogate
      "{\"caf\xc3\xa9\":[1,2,\"x\"]}",  // UTF-8
      "{\"caf\xc3\":[1,2,\"x\"]}",      // cut UTF-8
      "{\"a\x7f\":[1,2,\"x\"]}",
      "{\"a\tb\":[1,2,\"x\"]}",                  // raw control character
      std::string("{\"a\":[1,2,\"x\"]}\0", 16),  // a NUL after the value
      R"({"a":[1,2,"x"],})",
      R"({"a":[1,2,"x"],,"b":[1,2,"x"]})",
      R"({"a":[1,2,"x",4]})",
      R"({"a":[1,2]})",
      R"({"a":[1,2,3]})",
      R"({"a":[true,2,"x"]})",
      R"({"a":[null,2,"x"]})",
      R"({"a":1})",
      R"({"a":[1,2,"x"])",
      R"({"a":[1,2,"x)",
      R"({"a":[1,2,"x"]}{})",
      R"([])",
      R"({})",
      R"({} )",
      R"({)",
      "",
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(combined(text), strict_or_empty(text)) << text;
  }
}

// Every single-byte change and every cut of a small record, read both ways.
TEST(StateReaders, CombinedReaderAgreesOnEveryDamagedVariant) {
  const std::string base = R"({"d/a.bin":[10,1700000000,"0f"],"b":[0,0,"ab"],"d/a.bin":[2,3,""]})";
  const std::string replacements = "{}[]\",:0123456789-+.eE \\/\t\n\x01\x7f\xc3";
  std::vector<std::string> variants;
  for (std::size_t at = 0; at <= base.size(); ++at) {
    variants.push_back(base.substr(0, at));
    variants.push_back(base.substr(0, at) + base.substr(at + (at < base.size() ? 1 : 0)));
    for (char c : replacements) {
      std::string changed = base;
      if (at < base.size()) {
        changed[at] = c;
      } else {
        changed += c;
      }
      variants.push_back(changed);
      std::string inserted = base;
      inserted.insert(at, 1, c);
      variants.push_back(inserted);
    }
  }
  for (const std::string& text : variants) {
    EXPECT_EQ(combined(text), strict_or_empty(text)) << text;
  }
}

}  // namespace
}  // namespace ember
