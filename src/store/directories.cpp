#include "store/directories.h"

#include <cstdlib>

namespace ember {
namespace {

constexpr const char* kProductFolder = "Emberfallow";

}  // namespace

std::filesystem::path config_dir() {
  // Only an absolute XDG_CONFIG_HOME counts, as the XDG rules say; a relative one
  // would move the settings with the current directory.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::filesystem::path(xdg) / kProductFolder;
  if (const char* home = std::getenv("HOME"))
    return std::filesystem::path(home) / ".config" / kProductFolder;
  return std::filesystem::path(".") / kProductFolder;
}

std::filesystem::path data_dir() {
  // LOCALAPPDATA is taken as it stands (the game's own Windows habit), even empty.
  if (const char* local = std::getenv("LOCALAPPDATA"))
    return std::filesystem::path(local) / kProductFolder;
  if (const char* home = std::getenv("HOME"))
    return std::filesystem::path(home) / ".local" / "share" / kProductFolder;
  return std::filesystem::path(".") / kProductFolder;
}

std::filesystem::path game_dir() { return data_dir() / "game"; }
std::filesystem::path prefix_dir() { return data_dir() / "prefix"; }
std::filesystem::path runtime_dir() { return data_dir() / "runtime"; }
std::filesystem::path game_log_path() { return data_dir() / "game.log"; }

}  // namespace ember
