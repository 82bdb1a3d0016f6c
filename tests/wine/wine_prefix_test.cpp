#include "wine/wine_prefix.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "eventually.h"
#include "runtime_builder.h"
#include "wine_fixture.h"

namespace ember::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const char* const SETTING_UP =
    "Setting up Windows compatibility (first start only, about a minute)...";

using PrefixTest = WineFixture;

TEST_F(PrefixTest, FirstStartCreatesThePrefixAndLaterStartsLeaveItAlone) {
  install_standin_wine(setup.runtime);

  ASSERT_TRUE(prepare_prefix(game, recorder(), setup));
  EXPECT_THAT(reports, ElementsAre(SETTING_UP));
  EXPECT_TRUE(fs::exists(setup.prefix / "system.reg"));
  EXPECT_TRUE(fs::exists(setup.prefix / "drive_c" / "windows"));
  // wineboot got the launcher's prefix, not the one the user had set.
  EXPECT_FALSE(fs::exists(temp / "users-own-prefix"));

  reports.clear();
  ASSERT_TRUE(prepare_prefix(game, recorder(), setup));
  EXPECT_THAT(reports, IsEmpty());

  // A prefix that lost its Windows folder is initialised again.
  fs::remove_all(setup.prefix / "drive_c" / "windows");
  ASSERT_TRUE(prepare_prefix(game, recorder(), setup));
  EXPECT_THAT(reports, ElementsAre(SETTING_UP));
  EXPECT_TRUE(fs::exists(setup.prefix / "drive_c" / "windows"));
}

TEST_F(PrefixTest, WinebootOutcomesAreJudgedByTheRegistry) {
  struct Case {
    const char* name;
    WineVariant variant;
    const char* error;  // empty: success
  };
  const Case cases[] = {
      {"fails but leaves system.reg", WineVariant::BootFailsWithRegistry, ""},
      {"leaves no system.reg", WineVariant::BootWithoutRegistry,
       "Could not create the Wine prefix (wineboot: exit status: 0)."},
      {"killed", WineVariant::BootKilled,
       "Could not create the Wine prefix (wineboot: signal: 9 (SIGKILL))."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data);
    install_standin_wine(setup.runtime, c.variant);
    auto outcome = prepare_prefix(game, recorder(), setup);
    if (*c.error == '\0') {
      EXPECT_TRUE(outcome) << outcome.error();
    } else {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error(), c.error);
    }
  }
}

// A first wineboot killed after it wrote the registry and the Windows folder: its server
// (in a session of its own) is ended, and the next start does not take the prefix for
// ready but makes it again from nothing.
TEST_F(PrefixTest, AnInterruptedFirstWinebootIsFollowedByAPrefixMadeAgain) {
  install_standin_wine(setup.runtime, WineVariant::BootKilledWithRegistry);
  auto interrupted = prepare_prefix(game, recorder(), setup);
  ASSERT_FALSE(interrupted);
  EXPECT_EQ(interrupted.error(),
            "Could not create the Wine prefix (wineboot: signal: 9 (SIGKILL)).");
  ASSERT_TRUE(fs::exists(setup.prefix / "system.reg"));
  ASSERT_TRUE(fs::exists(setup.prefix / "drive_c" / "windows"));
  const std::string server = read_file(setup.prefix / "session-server.pid");
  ASSERT_FALSE(server.empty());
  EXPECT_EQ(read_file(setup.prefix / "wineserver-k.log"), "ended\n");
  const pid_t server_pid = static_cast<pid_t>(std::stol(server));
  // Killed with SIGKILL by the server's end; it may wait a moment as a zombie for init.
  std::string state;
  test::eventually(std::chrono::seconds(5), [&] {
    if (kill(server_pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + server + "/stat");
    std::string pid_text, name;
    return static_cast<bool>(stat >> pid_text >> name >> state) && state == "Z";
  });
  EXPECT_TRUE(kill(server_pid, 0) != 0 || state == "Z") << "the session's server still runs";

  install_standin_wine(setup.runtime);
  reports.clear();
  ASSERT_TRUE(prepare_prefix(game, recorder(), setup));
  EXPECT_THAT(reports, ElementsAre(SETTING_UP));
  EXPECT_TRUE(fs::exists(setup.prefix / "system.reg"));
  EXPECT_FALSE(fs::exists(setup.prefix / "session-server.pid"));  // made from nothing

  reports.clear();
  ASSERT_TRUE(prepare_prefix(game, recorder(), setup));
  EXPECT_THAT(reports, IsEmpty());
}

// A prefix that an earlier launcher made (no trace of an unfinished creation) is ready
// as it is, with the player's files in it.
TEST_F(PrefixTest, APrefixMadeByAnEarlierVersionStaysWithThePlayersData) {
  install_standin_wine(setup.runtime);
  write_file(setup.prefix / "system.reg", "WINE REGISTRY Version 2\n");
  write_file(setup.prefix / "drive_c" / "windows" / "win.ini", "");
  write_file(setup.prefix / "drive_c" / "users" / "player" / "saves" / "slot1", "level 40");
  ASSERT_TRUE(prepare_prefix(game, recorder(), setup));
  EXPECT_THAT(reports, IsEmpty());
  EXPECT_EQ(read_file(setup.prefix / "drive_c" / "users" / "player" / "saves" / "slot1"),
            "level 40");
}

TEST_F(PrefixTest, MissingWineOrBlockedPrefixFails) {
  auto no_wine = prepare_prefix(game, recorder(), setup);
  ASSERT_FALSE(no_wine);
  EXPECT_EQ(no_wine.error(), "cannot run wineboot: No such file or directory");

  fs::remove_all(data);
  write_file(data, "a file where the data folder should be");
  auto blocked = prepare_prefix(game, recorder(), setup);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "cannot create " + setup.prefix.string() + ": Not a directory");
}

TEST(ChooseWineUserTest, PicksTheSmallestRealUserOrFallsBack) {
  struct Case {
    std::vector<std::string> folders;
    std::optional<std::string> user;
    std::optional<std::string> chosen;
  };
  const Case cases[] = {
      {{"Public", "default", "alice"}, "root", "alice"},
      {{"bob", "alice"}, std::nullopt, "alice"},
      {{"alice", "al"}, std::nullopt, "al"},
      {{"Zed", "adam"}, std::nullopt, "Zed"},  // byte order: capitals first
      {{"PUBLIC", "Default"}, "carol", "carol"},
      {{}, "dave", "dave"},
      {{"Public"}, "", std::nullopt},
      {{"Public"}, std::nullopt, std::nullopt},
      {{}, "\xff", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(choose_wine_user(c.folders, c.user), c.chosen) << ::testing::PrintToString(c.folders);
}

using WineTempTest = WineFixture;

TEST_F(WineTempTest, CreatesTheClientFolderInTheChosenUsersFolder) {
  const fs::path users = setup.prefix / "drive_c" / "users";
  for (const char* name : {"Public", "bob", "alice"}) fs::create_directories(users / name);
  ASSERT_TRUE(prepare_wine_temp(setup));
  EXPECT_TRUE(fs::is_directory(users / "alice" / "AppData" / "Local" / "Temp" / "QMRClient"));
  EXPECT_FALSE(fs::exists(users / "bob" / "AppData"));
}

TEST_F(WineTempTest, FallsBackToUserOrFails) {
  // No users folder at all: USER names the folder, which is created.
  ASSERT_TRUE(prepare_wine_temp(setup));
  EXPECT_TRUE(fs::is_directory(setup.prefix / "drive_c" / "users" / "player" / "AppData" / "Local" /
                               "Temp" / "QMRClient"));

  fs::remove_all(setup.prefix);
  fs::create_directories(setup.prefix / "drive_c" / "users" / "Public");
  setup.environment.erase("USER");
  auto outcome = prepare_wine_temp(setup);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "cannot find the Wine user folder");
}

}  // namespace
}  // namespace ember::test
