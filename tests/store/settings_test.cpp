#include "store/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/strict_json_reader.h"
#include "env_guard.h"
#include "fake_keyring.h"
#include "launcher_json.h"
#include "save_through_saver.h"
#include "temp_dir.h"

namespace ember {
namespace {

namespace fs = std::filesystem;
using test::FakeKeyring;
using test::permission_bits;
using test::read_file;
using test::save_through_saver;
using test::TempDir;
using test::write_file;

Settings settings(std::string username, std::string secret, bool remember, std::string language) {
  Settings s;
  s.username = std::move(username);
  s.secret = std::move(secret);
  s.remember = remember;
  s.language = std::move(language);
  return s;
}

// ---- the file, byte for byte ------------------------------------------------------

TEST(SaveSettingsTest, WritesTheExactTextWithModeSixHundred) {
  TempDir dir;
  FakeKeyring keyring(KeyringOutcome::Stored);
  save_through_saver(dir.path(), "bob", "hunter2", true, "de", keyring);
  EXPECT_EQ(read_file(dir / "launcher.json"),
            "{\n"
            "  \"username\": \"bob\",\n"
            "  \"secret\": \"\",\n"
            "  \"remember\": true,\n"
            "  \"language\": \"de\"\n"
            "}");
  EXPECT_EQ(permission_bits(dir / "launcher.json"), 0600u);
  EXPECT_FALSE(fs::exists(dir / "launcher.json.tmp"));
  ASSERT_EQ(keyring.entries.size(), 1u);
  EXPECT_EQ(keyring.entries.at("bob"), "hunter2");
}

TEST(SaveSettingsTest, WithoutASecretServiceTheHexSecretGoesIntoTheFile) {
  TempDir dir;
  FakeKeyring keyring(KeyringOutcome::Unavailable);
  save_through_saver(dir.path(), "bob", "abc", true, "en", keyring);
  EXPECT_EQ(read_file(dir / "launcher.json"), test::launcher_json("bob", "616263", true, "en"));
  EXPECT_EQ(permission_bits(dir / "launcher.json"), 0600u);
}

TEST(SaveSettingsTest, AKeyringThatSaysNoKeepsThePasswordNowhere) {
  TempDir dir;
  FakeKeyring keyring(KeyringOutcome::Refused);
  save_through_saver(dir.path(), "bob", "abc", true, "en", keyring);
  EXPECT_EQ(load_settings_from(dir.path()), settings("bob", "", true, "en"));
}

TEST(SaveSettingsTest, RememberOffStoresNoUserNoSecretAndEmptiesTheKeyring) {
  TempDir dir;
  FakeKeyring keyring(KeyringOutcome::Stored);
  save_through_saver(dir.path(), "bob", "hunter2", true, "de", keyring);
  save_through_saver(dir.path(), "bob", "hunter2", false, "fr", keyring);
  EXPECT_EQ(read_file(dir / "launcher.json"), test::launcher_json("", "", false, "fr"));
  EXPECT_TRUE(keyring.entries.empty());
  EXPECT_EQ(keyring.forgets, 1);
}

TEST(SaveSettingsTest, RememberOffWithoutASecretServiceStillWritesNoSecret) {
  TempDir dir;
  FakeKeyring keyring(KeyringOutcome::Unavailable);
  save_through_saver(dir.path(), "bob", "hunter2", false, "de", keyring);
  EXPECT_EQ(load_settings_from(dir.path()), settings("", "", false, "de"));
}

TEST(SaveSettingsTest, ANonAsciiPasswordIsTwoLowerCaseDigitsPerUtf8Byte) {
  TempDir dir;
  FakeKeyring keyring(KeyringOutcome::Unavailable);
  save_through_saver(dir.path(), "bob", "p\xC3\xA4\xE2\x82\xAC", true, "de", keyring);  // "pä€"
  EXPECT_EQ(load_settings_from(dir.path()).secret, "70c3a4e282ac");
}

TEST(SaveSettingsTest, OneRememberedUserAtATime) {
  TempDir dir;
  FakeKeyring keyring(KeyringOutcome::Stored);
  save_through_saver(dir.path(), "alice", "one", true, "en", keyring);
  save_through_saver(dir.path(), "bob", "two", true, "en", keyring);
  ASSERT_EQ(keyring.entries.size(), 1u);
  EXPECT_EQ(keyring.entries.at("bob"), "two");
}

TEST(SaveSettingsTest, EscapesQuotesAndControlCharactersAndKeepsUtf8AsItIs) {
  TempDir dir;
  FakeKeyring keyring(KeyringOutcome::Stored);
  save_through_saver(dir.path(), "a\"b\\c\n\xC3\xBC", "x", true, "de", keyring);
  EXPECT_EQ(read_file(dir / "launcher.json"),
            test::launcher_json("a\\\"b\\\\c\\n\xC3\xBC", "", true, "de"));
  EXPECT_EQ(load_settings_from(dir.path()).username, "a\"b\\c\n\xC3\xBC");
}

TEST(SaveSettingsTest, CreatesTheConfigurationDirectoryWithItsParents) {
  TempDir dir;
  FakeKeyring keyring;
  const auto nested = dir / "a" / "b" / "Emberfallow";
  save_through_saver(nested, "bob", "x", true, "en", keyring);
  EXPECT_TRUE(fs::is_regular_file(nested / "launcher.json"));
}

TEST(SaveSettingsTest, ALeftOverSideFileIsTruncatedAndNarrowedToSixHundred) {
  TempDir dir;
  write_file(dir / "launcher.json.tmp", std::string(4096, 'x'));
  fs::permissions(dir / "launcher.json.tmp", fs::perms(0644));
  FakeKeyring keyring;
  save_through_saver(dir.path(), "bob", "x", true, "en", keyring);
  EXPECT_EQ(load_settings_from(dir.path()), settings("bob", "", true, "en"));
  EXPECT_EQ(permission_bits(dir / "launcher.json"), 0600u);
  EXPECT_FALSE(fs::exists(dir / "launcher.json.tmp"));
}

TEST(SaveSettingsTest, ALinkUnderTheSideFileNameIsRemovedNotFollowed) {
  TempDir dir;
  write_file(dir / "elsewhere", "untouched");
  fs::create_symlink(dir / "elsewhere", dir / "launcher.json.tmp");
  write_file(dir / "launcher.json", "{\"username\": \"old\"}");
  FakeKeyring keyring;
  save_through_saver(dir.path(), "bob", "x", true, "en", keyring);
  EXPECT_EQ(read_file(dir / "elsewhere"), "untouched");
  EXPECT_EQ(load_settings_from(dir.path()), settings("bob", "", true, "en"));
}

TEST(SaveSettingsTest, AFailedSaveIsSilentAndLeavesThePreviousFile) {
  TempDir dir;
  // The configuration "directory" is a file: nothing can be created inside it.
  write_file(dir / "Emberfallow", "a file");
  FakeKeyring keyring;
  save_through_saver(dir / "Emberfallow", "bob", "x", true, "en", keyring);
  EXPECT_EQ(read_file(dir / "Emberfallow"), "a file");
}

TEST(SaveSettingsTest, AUserNameThatIsNotUtf8AbandonsTheSave) {
  TempDir dir;
  FakeKeyring keyring;
  save_through_saver(dir.path(), "bad\xFF", "x", true, "en", keyring);
  EXPECT_FALSE(fs::exists(dir / "launcher.json"));
  EXPECT_EQ(keyring.stores, 0);
}

TEST(LoadSettingsTest, LoadSettingsReadsFromConfigDir) {
  // The saver production uses takes the player's keyring, so it is not run here; here
  // only the path that load_settings() reads.
  TempDir dir;
  test::EnvGuard env;
  env.set("XDG_CONFIG_HOME", dir.path().string());
  write_file(dir / "Emberfallow" / "launcher.json",
             "{\"username\": \"bob\", \"remember\": true, \"language\": \"de\"}");
  EXPECT_EQ(load_settings(), settings("bob", "", true, "de"));
}

// ---- loading: every default rule ----------------------------------------------------

TEST(LoadSettingsTest, NoFileGivesTheDefaultsWithTheBoxTicked) {
  TempDir dir;
  EXPECT_EQ(load_settings_from(dir.path()), settings("", "", true, ""));
  EXPECT_TRUE(fs::is_empty(dir.path()));  // loading creates nothing
}

struct LoadCase {
  const char* name;
  std::string text;
  std::optional<Settings> expected;  // nothing: the defaults
};

// Test names (CTest shows this): the case's own name, not its text.
void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

Settings bob_only() { return settings("bob", "", false, ""); }

std::string nested_arrays(std::size_t depth) {
  return "{\"username\": \"bob\", \"deep\": " + std::string(depth, '[') + std::string(depth, ']') +
         "}";
}

class LoadSettingsTableTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadSettingsTableTest, GivesTheRecordOrTheDefaults) {
  const auto& c = GetParam();
  TempDir dir;
  write_file(dir / "launcher.json", c.text);
  const Settings expected = c.expected.value_or(Settings{});
  EXPECT_EQ(load_settings_from(dir.path()), expected) << c.name;
  EXPECT_EQ(parse_settings(c.text), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadSettingsTableTest,
    ::testing::Values(
        LoadCase{"full",
                 R"({"username": "bob", "secret": "616263", "remember": true, "language": "de"})",
                 settings("bob", "616263", true, "de")},
        LoadCase{"keys in another order",
                 R"({"language": "de", "remember": true, "username": "bob"})",
                 settings("bob", "", true, "de")},
        LoadCase{"only username", R"({"username": "bob"})", bob_only()},
        LoadCase{"only remember false", R"({"remember": false})", std::nullopt},
        LoadCase{"empty object", "{}", std::nullopt},
        LoadCase{"duplicate username", R"({"username": "a", "username": "b"})", std::nullopt},
        LoadCase{"duplicate remember", R"({"username": "a", "remember": true, "remember": false})",
                 std::nullopt},
        LoadCase{"duplicate unknown key", R"({"username": "a", "x": 1, "x": 2})", std::nullopt},
        LoadCase{"duplicate through an escape", R"({"username": "a", "user\u006eame": "b"})",
                 std::nullopt},
        LoadCase{"username a number", R"({"username": 5})", std::nullopt},
        LoadCase{"username null", R"({"username": null})", std::nullopt},
        LoadCase{"secret a number", R"({"username": "bob", "secret": 616263})", std::nullopt},
        LoadCase{"secret null", R"({"username": "bob", "secret": null})", std::nullopt},
        LoadCase{"remember a string", R"({"username": "bob", "remember": "true"})", std::nullopt},
        LoadCase{"remember a number", R"({"username": "bob", "remember": 1})", std::nullopt},
        LoadCase{"language an array", R"({"username": "bob", "language": ["de"]})", std::nullopt},
        LoadCase{"language an object", R"({"username": "bob", "language": {}})", std::nullopt},
        LoadCase{"trailing garbage", R"({"username": "bob"} x)", std::nullopt},
        LoadCase{"a second object", R"({"username": "bob"}{})", std::nullopt},
        LoadCase{"NUL and text after the object", std::string("{\"username\": \"bob\"}\0x", 21),
                 std::nullopt},
        LoadCase{"trailing white space", "{\"username\": \"bob\"}\n\t \n", bob_only()},
        LoadCase{"trailing comma", R"({"username": "bob",})", std::nullopt},
        LoadCase{"cut short", R"({"username": "bob")", std::nullopt},
        LoadCase{"comment", "// hi\n{\"username\": \"bob\"}", std::nullopt},
        LoadCase{"empty file", "", std::nullopt},
        LoadCase{"an array", R"([{"username": "bob"}])", std::nullopt},
        LoadCase{"a string", R"("bob")", std::nullopt}, LoadCase{"null", "null", std::nullopt},
        LoadCase{"not utf-8 in a value", "{\"username\": \"b\xFFob\"}", std::nullopt},
        LoadCase{"unknown keys ignored",
                 R"({"username": "bob", "extra": {"a": [1, 2.5, {"b": null}], "a2": true},)"
                 R"( "n": -3})",
                 bob_only()},
        LoadCase{"keys inside an unknown value may repeat",
                 R"({"username": "bob", "x": {"a": 1, "a": 2}})", bob_only()},
        LoadCase{"nesting at the bound", nested_arrays(MAX_JSON_NESTING - 1), bob_only()},
        LoadCase{"nesting beyond the bound", nested_arrays(MAX_JSON_NESTING), std::nullopt},
        LoadCase{"very deep nesting", nested_arrays(20000), std::nullopt},
        LoadCase{"non-ascii values", "{\"username\": \"j\xC3\xBCrgen\", \"language\": \"de\"}",
                 settings("j\xC3\xBCrgen", "", false, "de")}));

TEST(LoadSettingsTest, AFileLargerThanTheBoundGivesTheDefaults) {
  TempDir dir;
  write_file(dir / "launcher.json",
             R"({"username": "bob"})" + std::string(MAX_SETTINGS_FILE_BYTES, ' '));
  EXPECT_EQ(load_settings_from(dir.path()), Settings{});
}

TEST(LoadSettingsTest, AFifoGivesTheDefaultsWithoutWaiting) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "launcher.json").c_str(), 0600), 0);
  EXPECT_EQ(load_settings_from(dir.path()), Settings{});
}

TEST(LoadSettingsTest, ADirectoryGivesTheDefaults) {
  TempDir dir;
  fs::create_directory(dir / "launcher.json");
  EXPECT_EQ(load_settings_from(dir.path()), Settings{});
}

TEST(LoadSettingsTest, AnUnreadableFileGivesTheDefaults) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
  TempDir dir;
  write_file(dir / "launcher.json", R"({"username": "bob"})");
  fs::permissions(dir / "launcher.json", fs::perms::none);
  EXPECT_EQ(load_settings_from(dir.path()), Settings{});
}

TEST(LoadSettingsTest, WhatASaveWroteLoadsBack) {
  TempDir dir;
  FakeKeyring keyring(KeyringOutcome::Unavailable);
  save_through_saver(dir.path(), "bob", "s\xC3\xA9same", true, "pt", keyring);
  const auto loaded = load_settings_from(dir.path());
  EXPECT_EQ(loaded, settings("bob", encode_secret("s\xC3\xA9same"), true, "pt"));
  EXPECT_EQ(remembered_password(loaded, keyring), "s\xC3\xA9same");
}

// ---- the Password field ---------------------------------------------------------------

TEST(RememberedPasswordTest, DecodesTheHexSecretWhenRememberIsOn) {
  FakeKeyring keyring;
  EXPECT_EQ(remembered_password(settings("bob", "616263", true, "de"), keyring), "abc");
}

TEST(RememberedPasswordTest, RememberOffGivesNothingAlthoughASecretIsThere) {
  FakeKeyring keyring;
  keyring.entries["bob"] = "from-keyring";
  EXPECT_EQ(remembered_password(settings("bob", "616263", false, "de"), keyring), "");
  EXPECT_EQ(remembered_password(settings("bob", "", false, "de"), keyring), "");
  EXPECT_EQ(keyring.lookups, 0);
}

TEST(RememberedPasswordTest, ASecretThatDoesNotDecodeGivesNothing) {
  FakeKeyring keyring;
  keyring.entries["bob"] = "from-keyring";
  for (const char* secret : {"616", "6g", "\xC3\xA9\xC3\xA9", "ff"})
    EXPECT_EQ(remembered_password(settings("bob", secret, true, "de"), keyring), "") << secret;
}

TEST(RememberedPasswordTest, AnEmptySecretAsksTheKeyringForThatUser) {
  FakeKeyring keyring;
  keyring.entries["bob"] = "from-keyring";
  EXPECT_EQ(remembered_password(settings("bob", "", true, "de"), keyring), "from-keyring");
  EXPECT_EQ(remembered_password(settings("alice", "", true, "de"), keyring), "");
}

TEST(RememberedPasswordTest, NoSecretServiceAndNoSecretGivesNothing) {
  FakeKeyring keyring(KeyringOutcome::Unavailable);
  EXPECT_EQ(remembered_password(settings("bob", "", true, "de"), keyring), "");
}

TEST(RememberedPasswordTest, AnOldHexSecretMovesIntoTheKeyringAtTheNextSave) {
  TempDir dir;
  write_file(dir / "launcher.json",
             R"({"username": "bob", "secret": "68756e74657232", "remember": true,)"
             R"( "language": "de"})");
  FakeKeyring keyring(KeyringOutcome::Stored);
  const auto loaded = load_settings_from(dir.path());
  const auto password = remembered_password(loaded, keyring);
  EXPECT_EQ(password, "hunter2");

  save_through_saver(dir.path(), loaded.username, password, loaded.remember, loaded.language,
                     keyring);
  EXPECT_EQ(load_settings_from(dir.path()), settings("bob", "", true, "de"));
  EXPECT_EQ(keyring.entries.at("bob"), "hunter2");
  EXPECT_EQ(remembered_password(load_settings_from(dir.path()), keyring), "hunter2");
}

}  // namespace
}  // namespace ember
