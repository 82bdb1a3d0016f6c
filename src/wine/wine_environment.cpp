#include "wine/wine_environment.h"

#include "base/text.h"

namespace ember {

void apply_wine_environment(Command& command, const std::filesystem::path& game_dir,
                            const WineSetup& setup) {
  Environment& environment = command.environment;
  std::string inherited_path = "/usr/bin:/bin";
  if (auto found = environment.find("PATH");
      found != environment.end() && text::is_valid_utf8(found->second))
    inherited_path = found->second;

  environment["PATH"] = setup.wine_bin_dir().string() + ":" + inherited_path;
  environment["WINEPREFIX"] = setup.prefix.string();
  environment["WINEDLLOVERRIDES"] = WINE_DLL_OVERRIDES;
  environment["WINEDEBUG"] = "-all";
  environment["DXVK_LOG_LEVEL"] = "warn";
  environment["DXVK_LOG_PATH"] = setup.dxvk_log_dir().string();
  // Only a configuration the runtime list names (provisioning takes any other away);
  // one inherited from the player's desktop is not the publisher's either.
  const std::filesystem::path dxvk_config = setup.download_dir() / "dxvk.conf";
  std::error_code error;
  if (std::filesystem::is_regular_file(dxvk_config, error))
    environment["DXVK_CONFIG_FILE"] = dxvk_config.string();
  else
    environment.erase("DXVK_CONFIG_FILE");
  remove_private_variables(environment);
  command.working_dir = game_dir;
}

void remove_private_variables(Environment& environment) {
  // A preload meant for the desktop (an overlay, a hook) has no business inside Wine.
  // The test login holds a user name and password, which Wine and the game would keep
  // for as long as they run; so would the server address, which the launcher refuses
  // when it holds a login but which stays in its own environment all the same. Wine's
  // own program and library locations from the player's environment would point the
  // private runtime at another Wine.
  for (const char* name : {"LD_PRELOAD", "EMBERFALLOW_TEST_LOGIN", "EMBERFALLOW_SERVER_URL",
                           "WINESERVER", "WINELOADER", "WINEDLLPATH"})
    environment.erase(name);
}

}  // namespace ember
