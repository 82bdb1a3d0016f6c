// The shape of signed metadata: what is refused before any signature is looked at, and
// what is read as it is.

#include "trust/metadata.h"

#include <functional>

#include <gtest/gtest.h>

namespace ember::trust {
namespace {

using nlohmann::json;

// A timestamp body that reads cleanly; each case starts from a fresh copy and changes one field,
// so a refusal can be laid to that field alone.
json timestamp_body() {
  return {{"_type", "timestamp"},
          {"spec_version", "1.0.31"},
          {"version", 3},
          {"expires", "2030-01-31T12:00:00Z"},
          {"meta", {{"snapshot.json", {{"version", 2}}}}}};
}

json targets_body() {
  return {{"_type", "targets"},
          {"spec_version", "1.0"},
          {"version", 1},
          {"expires", "2030-01-31T12:00:00Z"},
          {"targets", json::object()},
          {"delegations",
           {{"keys", json::object()},
            {"roles",
             {{{"name", "team"},
               {"keyids", json::array()},
               {"threshold", 1},
               {"terminating", false},
               {"paths", {"team/*"}}}}}}}};
}

// Wraps a body as the "signed" part of an envelope whose signature list is empty, so the body's
// shape alone decides the outcome in these cases.
std::string envelope(const json& body) {
  return json{{"signed", body}, {"signatures", json::array()}}.dump();
}

// `body` is a function so each case builds its own body when it runs; `detail` is a fragment that
// the error text must contain.
struct ShapeCase {
  const char* name;
  const char* type;
  std::function<json()> body;
  const char* detail;  // empty: read
};

// A case passes its `type` as the expected type; "another type than expected" passes "snapshot"
// with a timestamp body to reach the type check.
const ShapeCase kShapeCases[] = {
    {"a good timestamp", "timestamp", [] { return timestamp_body(); }, ""},
    {"a good targets file with a delegation", "targets", [] { return targets_body(); }, ""},
    {"an expiry with a time zone", "timestamp",
     [] {
       auto b = timestamp_body();
       b["expires"] = "2030-01-31T12:00:00+01:00";
       return b;
     },
     "is not a time of the form"},
    {"an expiry with a sign", "timestamp",
     [] {
       auto b = timestamp_body();
       b["expires"] = "+030-01-31T12:00:00Z";
       return b;
     },
     "is not a time of the form"},
    {"an expiry in month 13", "timestamp",
     [] {
       auto b = timestamp_body();
       b["expires"] = "2030-13-31T12:00:00Z";
       return b;
     },
     "is not a time of the form"},
    {"format version 2", "timestamp",
     [] {
       auto b = timestamp_body();
       b["spec_version"] = "2.0.0";
       return b;
     },
     "is not one this launcher reads"},
    {"a format version of one number", "timestamp",
     [] {
       auto b = timestamp_body();
       b["spec_version"] = "1";
       return b;
     },
     "is not a version"},
    {"version 0", "timestamp",
     [] {
       auto b = timestamp_body();
       b["version"] = 0;
       return b;
     },
     "\"version\" in it is 0"},
    {"a version in quotes", "timestamp",
     [] {
       auto b = timestamp_body();
       // The whole number in a JSON string is refused too: the field must be a JSON number.
       b["version"] = "3";
       return b;
     },
     "is not a whole number"},
    {"a negative version", "timestamp",
     [] {
       auto b = timestamp_body();
       b["version"] = -3;
       return b;
     },
     "is not a whole number"},
    {"a version with a fraction", "timestamp",
     [] {
       auto b = timestamp_body();
       // 3.0 is stored by nlohmann as a floating-point number, so it is refused although its value
       // is whole.
       b["version"] = 3.0;
       return b;
     },
     "is not a whole number"},
    {"another type than expected", "snapshot", [] { return timestamp_body(); },
     "is of type \"timestamp\""},
    {"a timestamp without the snapshot", "timestamp",
     [] {
       auto b = timestamp_body();
       b["meta"] = json::object();
       return b;
     },
     "has no \"snapshot.json\""},
    {"empty hashes", "timestamp",
     [] {
       auto b = timestamp_body();
       // Adding "hashes" as an empty object makes the entry fail; the expected text names a list
       // of hashes.
       b["meta"]["snapshot.json"]["hashes"] = json::object();
       return b;
     },
     "is not a list of hashes"},
    {"a delegation with paths and hash prefixes", "targets",
     [] {
       auto b = targets_body();
       b["delegations"]["roles"][0]["path_hash_prefixes"] = {"ab"};
       return b;
     },
     "needs either paths or path hash prefixes"},
    {"a delegation with neither", "targets",
     [] {
       auto b = targets_body();
       // With "paths" erased and no "path_hash_prefixes" added, the role has neither way of naming
       // its files.
       b["delegations"]["roles"][0].erase("paths");
       return b;
     },
     "needs either paths or path hash prefixes"},
    {"a delegation to a top-level role's name", "targets",
     [] {
       auto b = targets_body();
       b["delegations"]["roles"][0]["name"] = "snapshot";
       return b;
     },
     "delegates to a role named \"snapshot\""},
    {"a delegation to the same role twice", "targets",
     [] {
       auto b = targets_body();
       // The copy of roles[0] gives two roles named "team".
       b["delegations"]["roles"].push_back(b["delegations"]["roles"][0]);
       return b;
     },
     "delegates to team twice"},
    {"a role that lists a key twice", "targets",
     [] {
       auto b = targets_body();
       b["delegations"]["roles"][0]["keyids"] = {"k", "k"};
       return b;
     },
     "lists a key twice"},
    {"a threshold of 0", "targets",
     [] {
       auto b = targets_body();
       b["delegations"]["roles"][0]["threshold"] = 0;
       return b;
     },
     "is 0"},
};

// The case's type goes in as both string arguments; an empty detail means the body must be read,
// any other means the read fails as Damaged with that fragment in its error.
TEST(MetadataReader, RefusesWhatIsNotShapedAsSignedMetadata) {
  for (const auto& c : kShapeCases) {
    SCOPED_TRACE(c.name);
    const auto read = read_metadata(envelope(c.body()), c.type, c.type);
    if (std::string_view(c.detail).empty()) {
      EXPECT_TRUE(read.ok()) << read.error();
    } else {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.code(), ErrorCode::Damaged);
      EXPECT_NE(read.error().find(c.detail), std::string::npos) << read.error();
    }
  }
}

// An unknown field must survive into canonical_signed, so the signed bytes cover the whole body
// and not only the fields read; the match is compact because the canonical form has no spaces.
TEST(MetadataReader, ReadsTheFieldsAndSignsOverTheCanonicalBody) {
  auto body = timestamp_body();
  body["x-unknown"] = {{"kept", true}};
  const auto read = read_metadata(envelope(body), "timestamp", "timestamp");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->version, 3u);
  EXPECT_EQ(read->expires, 1896091200);  // 2030-01-31 12:00 UTC
  EXPECT_EQ(read->meta.at("snapshot.json").version, 2u);
  EXPECT_NE(read->canonical_signed.find(R"("x-unknown":{"kept":true})"), std::string::npos);
  // A time equal to the expiry already counts as expired; one second earlier does not.
  EXPECT_TRUE(read->expired_at(1896091200));
  EXPECT_FALSE(read->expired_at(1896091199));
}

// Both "_type" and "version" appear twice; the read must succeed, and the test expects the last
// "version" (2) to be the one kept.
TEST(MetadataReader, ARepeatedKeyIsReadNotACrash) {
  const std::string text =
      R"({"signed":{"_type":"timestamp","_type":"timestamp","spec_version":"1.0","version":1,"version":2,)"
      R"("expires":"2030-01-31T12:00:00Z","meta":{"snapshot.json":{"version":1}}},"signatures":[]})";
  const auto read = read_metadata(text, "timestamp", "timestamp");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->version, 2u);
}

TEST(MetadataReader, TextThatIsNotJsonIsRefusedWithTheRoleNamed) {
  // Empty text, a cut-off object, an array at the top, a "signed" that is not an object, and text
  // trailing a complete document; each must fail with a message that names the role.
  for (const char* text : {"", "{", "[]", R"({"signed":[]})", "{\"signed\":{}} trailing"}) {
    SCOPED_TRACE(text);
    const auto read = read_metadata(text, "snapshot", "snapshot");
    ASSERT_FALSE(read.ok());
    EXPECT_TRUE(read.error().starts_with("The server's signed snapshot cannot be read: "))
        << read.error();
  }
}

}  // namespace
}  // namespace ember::trust
