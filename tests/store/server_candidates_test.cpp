#include "store/server_candidates.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>

#include "env_guard.h"
#include "printable.h"
#include "temp_dir.h"

namespace ember {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;
using Urls = std::vector<std::string>;

// Built from the constants, never typed out: these are the only "uses" of the
// production addresses in tests, and nothing here sends a request.
Urls defaults() {
  return {std::string(DEFAULT_SERVER_URLS[0]), std::string(DEFAULT_SERVER_URLS[1])};
}

EnvironmentLookup environment(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    const auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

EnvironmentLookup no_environment() { return environment({}); }

// ---- normalise and test ------------------------------------------------------------

struct UrlCase {
  const char* text;
  std::optional<std::string> expected;
};

void PrintTo(const UrlCase& c, std::ostream* out) { *out << test::printable(c.text); }

class NormaliseServerUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(NormaliseServerUrlTest, AcceptsOrRejects) {
  EXPECT_EQ(normalise_server_url(GetParam().text), GetParam().expected)
      << testing::PrintToString(GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NormaliseServerUrlTest,
    ::testing::Values(
        UrlCase{"https://play.example.net", "https://play.example.net"},
        UrlCase{"  https://play.example.net///  ", "https://play.example.net"},
        UrlCase{"\thttps://play.example.net/\n", "https://play.example.net"},
        UrlCase{"\xC2\xA0https://play.example.net/\xE3\x80\x80", "https://play.example.net"},
        UrlCase{"https://play.example.net/api/", "https://play.example.net/api"},
        UrlCase{"https://", std::nullopt},  // "https:" once the slashes are gone
        UrlCase{"https:///", std::nullopt}, UrlCase{"", std::nullopt}, UrlCase{"   ", std::nullopt},
        UrlCase{"http://play.example.net", std::nullopt}, UrlCase{"http://10.0.0.1", std::nullopt},
        UrlCase{"http://127.0.0.1", "http://127.0.0.1"},
        UrlCase{"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
        UrlCase{"http://localhost", "http://localhost"},
        UrlCase{"http://localhost:8080", "http://localhost:8080"},
        UrlCase{"http://localhost:8080/base//", "http://localhost:8080/base"},
        UrlCase{"HTTPS://play.example.net", std::nullopt},
        UrlCase{"Https://play.example.net", std::nullopt},
        UrlCase{"http://[::1]:8080/", "http://[::1]:8080"},
        // Plain http goes only to this machine: the host the client will connect to
        // must be exactly one of the three, with nobody's name in front of it.
        UrlCase{"http://localhost.example.net", std::nullopt},
        UrlCase{"http://127.0.0.1.nip.io", std::nullopt},
        UrlCase{"http://127.0.0.10", std::nullopt},
        UrlCase{"http://localhost@203.0.113.5", std::nullopt},
        UrlCase{"http://127.0.0.1@203.0.113.5:8080", std::nullopt},
        UrlCase{"http://user:pw@localhost:8080", std::nullopt},
        UrlCase{"http://localhost:pw@127.0.0.1", std::nullopt},
        UrlCase{"http://[::1].example.net", std::nullopt}, UrlCase{"http://[::2]", std::nullopt},
        // Nor over https: a login would go into the log and every child's environment.
        UrlCase{"https://alice:s3cret@play.example.net", std::nullopt},
        UrlCase{"https://alice@play.example.net/", std::nullopt},
        UrlCase{"https://:s3cret@play.example.net", std::nullopt},
        UrlCase{"https://play.example.net/a@b", "https://play.example.net/a@b"},
        UrlCase{"https://play.example.net/with space", std::nullopt},  // no URL to the parser
        UrlCase{"http://localhost:notaport", std::nullopt}, UrlCase{"http:localhost", std::nullopt},
        UrlCase{"HTTP://localhost", std::nullopt}, UrlCase{"http://LOCALHOST", std::nullopt},
        UrlCase{"ftp://play.example.net", std::nullopt}, UrlCase{"play.example.net", std::nullopt},
        UrlCase{"https://play.example.net\xFF", std::nullopt}));  // not UTF-8

// ---- the sources, first match wins ---------------------------------------------------

TEST(ServerCandidatesTest, TheVariableWinsAndIsNormalised) {
  TempDir exe;
  write_file(exe / "server.txt", "https://from-file.example");
  EXPECT_EQ(server_candidates(environment({{"EMBERFALLOW_SERVER_URL", "  https://env.example// "}}),
                              exe.path()),
            Urls{"https://env.example"});
}

TEST(ServerCandidatesTest, ARejectedVariableFallsToServerTxt) {
  TempDir exe;
  write_file(exe / "server.txt", "https://from-file.example");
  for (const char* value : {"https://", "http://example.net", "HTTPS://env.example", "", "\xFF"}) {
    EXPECT_EQ(server_candidates(environment({{"EMBERFALLOW_SERVER_URL", value}}), exe.path()),
              Urls{"https://from-file.example"})
        << testing::PrintToString(value);
  }
}

// An address with a user name or password is passed over with one line that says where
// it came from and never repeats it; other refused values stay silent.
TEST(ServerCandidatesTest, AnAddressWithALoginIsRefusedWithALineThatLeavesItOut) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> environment;
    const char* file;
    Urls expected;
    bool line_names_the_file;
  };
  TempDir exe;
  const std::string refused =
      " is ignored: a server address must not hold a user name or password.";
  const Case cases[] = {
      {"variable over https",
       {{"EMBERFALLOW_SERVER_URL", " https://alice:s3cret@env.example/ "}},
       "https://from-file.example",
       {"https://from-file.example"},
       false},
      {"variable over local http",
       {{"EMBERFALLOW_SERVER_URL", "http://alice:s3cret@127.0.0.1:8080"}},
       "https://from-file.example",
       {"https://from-file.example"},
       false},
      {"server.txt", {}, "https://alice:s3cret@from-file.example\n", defaults(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(exe / "server.txt", c.file);
    std::vector<std::string> lines;
    EXPECT_EQ(server_candidates(environment(c.environment), exe.path(),
                                [&](const std::string& line) { lines.push_back(line); }),
              c.expected);
    const std::string source =
        c.line_names_the_file ? (exe / "server.txt").string() : "EMBERFALLOW_SERVER_URL";
    EXPECT_EQ(lines, std::vector<std::string>{source + refused});
  }

  std::vector<std::string> lines;
  write_file(exe / "server.txt", "http://example.net");
  EXPECT_EQ(server_candidates(environment({{"EMBERFALLOW_SERVER_URL", "https://"}}), exe.path(),
                              [&](const std::string& line) { lines.push_back(line); }),
            defaults());
  EXPECT_TRUE(lines.empty());
}

TEST(ServerCandidatesTest, ServerTxtWithATrailingNewlineIsAccepted) {
  TempDir exe;
  write_file(exe / "server.txt", "http://localhost:8080/\n");
  EXPECT_EQ(server_candidates(no_environment(), exe.path()), Urls{"http://localhost:8080"});
}

TEST(ServerCandidatesTest, ServerTxtWithWindowsLineEndAndSpacesIsAccepted) {
  TempDir exe;
  write_file(exe / "server.txt", "  https://from-file.example/ \r\n");
  EXPECT_EQ(server_candidates(no_environment(), exe.path()), Urls{"https://from-file.example"});
}

TEST(ServerCandidatesTest, ARejectedServerTxtGivesTheDefaults) {
  for (const std::string content : {"http://example.net", "", "https://", "\xFF\xFE"}) {
    TempDir exe;
    write_file(exe / "server.txt", content);
    EXPECT_EQ(server_candidates(no_environment(), exe.path()), defaults())
        << testing::PrintToString(content);
  }
}

TEST(ServerCandidatesTest, AnOversizedServerTxtIsIgnored) {
  TempDir exe;
  write_file(exe / "server.txt", "https://a.example" + std::string(MAX_SERVER_FILE_BYTES, ' '));
  EXPECT_EQ(server_candidates(no_environment(), exe.path()), defaults());
}

TEST(ServerCandidatesTest, AFifoNamedServerTxtIsIgnoredWithoutWaiting) {
  TempDir exe;
  ASSERT_EQ(::mkfifo((exe / "server.txt").c_str(), 0600), 0);
  EXPECT_EQ(server_candidates(no_environment(), exe.path()), defaults());
}

TEST(ServerCandidatesTest, NothingGivenGivesTheTwoDefaultsNameFirst) {
  TempDir exe;
  const auto urls = server_candidates(no_environment(), exe.path());
  EXPECT_EQ(urls, defaults());
  EXPECT_EQ(server_candidates(no_environment(), std::nullopt), defaults());
  ASSERT_EQ(urls.size(), 2u);
  EXPECT_TRUE(urls[0].starts_with("https://"));
  EXPECT_TRUE(urls[1].starts_with("https://"));
  EXPECT_NE(urls[0].back(), '/');
  EXPECT_NE(urls[1].back(), '/');
  // Second entry: a literal IPv4 address from the documentation range 203.0.113.0/24.
  EXPECT_TRUE(urls[1].starts_with("https://203.0.113."));
  EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(urls[0][8])));
}

TEST(ServerCandidatesTest, TheProductionFormReadsTheProcessEnvironment) {
  test::EnvGuard env;
  env.set("EMBERFALLOW_SERVER_URL", " http://127.0.0.1:9/ ");
  EXPECT_EQ(server_candidates(), Urls{"http://127.0.0.1:9"});
}

TEST(ServerCandidatesTest, ProcessEnvironmentTellsUnsetFromEmpty) {
  test::EnvGuard env;
  env.unset("EMBER_TEST_UNSET_VARIABLE");
  env.set("EMBER_TEST_EMPTY_VARIABLE", "");
  EXPECT_EQ(process_environment("EMBER_TEST_UNSET_VARIABLE"), std::nullopt);
  EXPECT_EQ(process_environment("EMBER_TEST_EMPTY_VARIABLE"), std::optional<std::string>(""));
}

TEST(ServerCandidatesTest, TheExecutableDirectoryIsThisTestsFolder) {
  const auto dir = executable_directory();
  ASSERT_TRUE(dir);
  EXPECT_TRUE(dir->is_absolute());
  EXPECT_EQ(*dir, fs::canonical("/proc/self/exe").parent_path());
  EXPECT_TRUE(fs::exists(*dir / fs::canonical("/proc/self/exe").filename()));
}

}  // namespace
}  // namespace ember
