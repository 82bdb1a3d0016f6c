#include "wine/wine_environment.h"

#include <gtest/gtest.h>

#include <optional>

#include "temp_dir.h"

namespace ember {
namespace {

TEST(WineEnvironmentTest, SetsTheWineVariablesOverWhateverTheLauncherHad) {
  struct Case {
    const char* name;
    Environment launcher;
    std::string expected_path;
  };
  test::TempDir data;
  const WineSetup setup = wine_setup_under(data.path(), {});
  test::write_file(setup.download_dir() / "dxvk.conf", "# the runtime list's");
  const std::string bin = (data / "runtime/wine/bin:").string();
  const Case cases[] = {
      {"with PATH", {{"PATH", "/opt/bin:/usr/bin"}}, bin + "/opt/bin:/usr/bin"},
      {"without PATH", {}, bin + "/usr/bin:/bin"},
      {"PATH not UTF-8", {{"PATH", "/opt/\xff"}}, bin + "/usr/bin:/bin"},
      {"user's own Wine settings",
       {{"PATH", "/bin"},
        {"WINEPREFIX", "/home/u/.wine"},
        {"WINEDEBUG", "+all"},
        {"LD_PRELOAD", "/usr/lib/overlay.so"},
        {"DXVK_LOG_LEVEL", "debug"}},
       bin + "/bin"},
      {"the launcher's own secrets and another Wine's locations",
       {{"PATH", "/bin"},
        {"EMBERFALLOW_TEST_LOGIN", "alice:secret1"},
        {"EMBERFALLOW_SERVER_URL", "https://alice:s3cret@play.example.net"},
        {"WINESERVER", "/opt/other/wineserver"},
        {"WINELOADER", "/opt/other/wine"},
        {"WINEDLLPATH", "/opt/other/lib/wine"}},
       bin + "/bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Command command;
    command.environment = c.launcher;
    command.environment["KEEP_ME"] = "1";
    apply_wine_environment(command, "/games/ember", setup);

    const Environment expected{
        {"PATH", c.expected_path},
        {"WINEPREFIX", (data / "prefix").string()},
        {"WINEDLLOVERRIDES",
         "d3d9=n,b;d3dx9_43=n,b;wsock32=n,b;dinput8=b;mscoree,mshtml,winemenubuilder.exe=d"},
        {"WINEDEBUG", "-all"},
        {"DXVK_LOG_LEVEL", "warn"},
        {"DXVK_LOG_PATH", (data / "runtime/logs").string()},
        {"DXVK_CONFIG_FILE", (data / "runtime/dl/dxvk.conf").string()},
        {"KEEP_ME", "1"},
    };
    EXPECT_EQ(command.environment, expected);
    EXPECT_EQ(command.working_dir, std::optional<std::filesystem::path>("/games/ember"));
  }
}

// A configuration the runtime list no longer names is gone from the download folder;
// neither it nor one from the player's desktop reaches DXVK.
TEST(WineEnvironmentTest, NoDxvkConfigurationUnlessTheRuntimeHasOne) {
  test::TempDir data;
  const WineSetup setup = wine_setup_under(data.path(), {});
  Command command;
  command.environment = {{"DXVK_CONFIG_FILE", "/home/u/dxvk.conf"}};
  apply_wine_environment(command, "/games/ember", setup);
  EXPECT_FALSE(command.environment.contains("DXVK_CONFIG_FILE"));
}

}  // namespace
}  // namespace ember
