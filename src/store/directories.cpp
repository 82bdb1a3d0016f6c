#include "store/directories.h"

#include <cstdlib>
#include <system_error>

namespace ember {
namespace {

constexpr const char* PRODUCT_FOLDER = "Emberfallow";

}  // namespace

std::filesystem::path config_dir() {
  // Only an absolute XDG_CONFIG_HOME counts, as the XDG rules say; a relative one
  // would move the settings with the current directory.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::filesystem::path(xdg) / PRODUCT_FOLDER;
  if (const char* home = std::getenv("HOME"))
    return std::filesystem::path(home) / ".config" / PRODUCT_FOLDER;
  return std::filesystem::path(".") / PRODUCT_FOLDER;
}

std::filesystem::path data_dir() {
  std::filesystem::path folder;
  // LOCALAPPDATA is taken as it stands (the game's own Windows habit), even empty.
  if (const char* local = std::getenv("LOCALAPPDATA"))
    folder = std::filesystem::path(local) / PRODUCT_FOLDER;
  else if (const char* home = std::getenv("HOME"))
    folder = std::filesystem::path(home) / ".local" / "share" / PRODUCT_FOLDER;
  else
    folder = std::filesystem::path(".") / PRODUCT_FOLDER;
  // Made absolute against the launcher's own working directory, which never changes:
  // Wine starts in the game folder, where a relative runtime path would lead nowhere.
  std::error_code error;
  auto absolute = std::filesystem::absolute(folder, error);
  return error ? folder : absolute;
}

std::filesystem::path game_dir() { return data_dir() / "game"; }
std::filesystem::path prefix_dir() { return data_dir() / "prefix"; }
std::filesystem::path runtime_dir() { return data_dir() / "runtime"; }
std::filesystem::path game_log_path() { return data_dir() / "game.log"; }

}  // namespace ember
