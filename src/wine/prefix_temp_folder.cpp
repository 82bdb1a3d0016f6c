/*
 * Creates QMRClient under the TEMP folder that a prefix's user.reg names. prepare_prefix_temp
 * takes TEMP from the Environment key and the Wine user. prefix_path_of maps that value onto
 * drive_c after expand_user_profile substitutes %USERPROFILE%, and spelling_on_disk matches each
 * component, ignoring ASCII case, to an entry that already exists. A missing or unusable piece
 * ends quietly with success.
 */
#include "wine/prefix_temp_folder.h"

#include <iterator>
#include <system_error>
#include <vector>

#include "base/ascii_case.h"
#include "base/small_file.h"
#include "base/system_error_text.h"
#include "wine/wine_prefix.h"
#include "wine/wine_registry_text.h"

namespace ember {

namespace fs = std::filesystem;

namespace {

// Wine keeps HKEY_CURRENT_USER in user.reg; the environment it gives processes
// comes from its Environment key.
constexpr std::string_view USER_ENVIRONMENT_KEY = "Environment";
// A prefix's user.reg is some tens of KiB; anything far larger is not Wine's.
constexpr std::size_t MAX_USER_REG_SIZE = 64ull * 1024 * 1024;

// Replaces each %USERPROFILE% (any letter case) with C:\users\<user>.
std::string expand_user_profile(std::string_view text, std::string_view user) {
  constexpr std::string_view VARIABLE = "%USERPROFILE%";
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '%' && i + VARIABLE.size() <= text.size() &&
        equals_ignoring_ascii_case(text.substr(i, VARIABLE.size()), VARIABLE)) {
      out += "C:\\users\\";
      out += user;
      i += VARIABLE.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

// The entry of `folder` named `name` as it is spelled on disk, or `name` itself.
std::string spelling_on_disk(const fs::path& folder, const std::string& name) {
  std::error_code error;
  // An exact match needs no scan. An unreadable folder or a failed step of the scan falls back to
  // the name as given, so a component that does not exist yet keeps its own spelling.
  if (fs::exists(folder / name, error)) return name;
  fs::directory_iterator it(folder, error);
  if (error) return name;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    std::string found = it->path().filename().string();
    if (equals_ignoring_ascii_case(found, name)) return found;
  }
  return name;
}

}  // namespace

std::optional<fs::path> prefix_path_of(const fs::path& prefix, std::string_view windows_path,
                                       std::string_view user) {
  const std::string path = expand_user_profile(windows_path, user);
  if (path.find('%') != std::string::npos || path.find('\0') != std::string::npos)
    return std::nullopt;
  if (path.size() < 3 || ascii_lower(path[0]) != 'c' || path[1] != ':' ||
      (path[2] != '\\' && path[2] != '/'))
    return std::nullopt;

  fs::path mapped = prefix / "drive_c";
  std::size_t start = 3;
  // The `<=` lets the last component be taken even without a trailing separator. Empty components
  // from doubled or trailing separators are skipped.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("\\/", start);
    if (end == std::string::npos) end = path.size();
    const std::string component = path.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    if (component == "." || component == "..") return std::nullopt;
    // Each later lookup searches under the spelling found on disk, so a folder that exists only in
    // another letter case is followed.
    mapped /= spelling_on_disk(mapped, component);
  }
  return mapped;
}

Outcome prepare_prefix_temp(const WineSetup& setup) {
  const auto user_reg = read_small_file(setup.prefix / "user.reg", MAX_USER_REG_SIZE);
  if (!user_reg) return {};
  const auto temp = registry_string_value(*user_reg, USER_ENVIRONMENT_KEY, "TEMP");
  if (!temp) return {};
  const auto user = find_wine_user(setup);
  if (!user) return {};
  const auto folder = prefix_path_of(setup.prefix, *temp, *user);
  if (!folder) return {};

  const fs::path qmrclient = *folder / "QMRClient";
  std::error_code error;
  fs::create_directories(qmrclient, error);
  if (error) return system_failure("cannot create " + qmrclient.string(), error);
  return {};
}

}  // namespace ember
