#include "wine/unlisted_programs.h"

#include <algorithm>
#include <ctime>
#include <system_error>
#include <unordered_set>

#include "base/ascii_case.h"
#include "base/system_error_text.h"
#include "files/list/safe_join.h"
#include "wine/wine_environment.h"

namespace ember {

namespace fs = std::filesystem;

namespace {

// The names the overrides speak of ("d3d9", "winemenubuilder.exe"), lower-cased.
std::vector<std::string> override_names() {
  std::vector<std::string> names;
  std::string_view overrides = WINE_DLL_OVERRIDES;
  while (!overrides.empty()) {
    const std::string_view rule = overrides.substr(0, overrides.find(';'));
    overrides.remove_prefix(std::min(overrides.size(), rule.size() + 1));
    std::string_view listed = rule.substr(0, rule.find('='));
    while (!listed.empty()) {
      const std::string_view name = listed.substr(0, listed.find(','));
      listed.remove_prefix(std::min(listed.size(), name.size() + 1));
      if (!name.empty()) names.push_back(to_ascii_lower(name));
    }
  }
  return names;
}

// A folder of its own per Play that moves anything, named by the time (UTC).
Result<fs::path> new_set_aside_folder(const fs::path& root) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H-%M-%SZ", &utc);
  std::error_code error;
  fs::create_directories(root, error);
  for (int attempt = 1; !error && attempt <= 100; ++attempt) {
    const fs::path folder =
        root /
        (attempt == 1 ? std::string(stamp) : std::string(stamp) + "-" + std::to_string(attempt));
    if (fs::create_directory(folder, error)) return folder;
  }
  if (!error) error = std::make_error_code(std::errc::file_exists);
  return system_failure("cannot create a folder in " + root.string(), error);
}

// A game folder on another disk than the data folder (a link to it) cannot rename
// across: the file is copied (a link as a link) and only then taken from the game folder.
void move_file(const fs::path& from, const fs::path& to, std::error_code& error) {
  fs::rename(from, to, error);
  if (error != std::errc::cross_device_link) return;
  error.clear();
  fs::copy(from, to, fs::copy_options::copy_symlinks, error);
  if (!error) fs::remove(from, error);
}

}  // namespace

bool is_windows_program_name(std::string_view file_name) {
  static const std::vector<std::string> overrides = override_names();
  // Asked of every file of a game of 100,000: no copy of the name is made.
  const auto ends_with = [file_name](std::string_view ending) {
    return file_name.size() >= ending.size() &&
           equals_ignoring_ascii_case(file_name.substr(file_name.size() - ending.size()), ending);
  };
  if (ends_with(".dll") || ends_with(".exe")) return true;
  const std::string_view stem = file_name.substr(0, file_name.rfind('.'));
  return std::any_of(overrides.begin(), overrides.end(), [&](const std::string& name) {
    return equals_ignoring_ascii_case(file_name, name) || equals_ignoring_ascii_case(stem, name);
  });
}

Result<SetAside> set_aside_unlisted_programs(const fs::path& game_dir,
                                             const std::vector<FileEntry>& listed,
                                             const std::vector<std::string>& placed,
                                             const fs::path& set_aside_root) {
  // Names as the files were written: a list may spell one "bin//x.dll" or "bin/./x.dll",
  // which the download and the verification write and read as "bin/x.dll".
  std::unordered_set<std::string> kept;
  for (const std::string_view name : placed) {
    std::string placed_name;
    if (append_safe_name(placed_name, name)) kept.insert(std::move(placed_name));
  }
  // Only the listed programs can be asked for below: the rest of a list of 100,000
  // files is not copied into the set.
  std::string written;
  for (const auto& entry : listed) {
    written.clear();
    if (!append_safe_name(written, entry.path)) continue;
    const std::string_view name = std::string_view(written).substr(written.rfind('/') + 1);
    if (is_windows_program_name(name)) kept.insert(written);
  }

  // Picked first, moved after: the walk never sees its own moves.
  std::vector<fs::path> picked;
  std::error_code error;
  fs::recursive_directory_iterator walk(game_dir, error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    const fs::directory_entry& entry = *walk;
    std::error_code type_error;
    if (entry.is_directory(type_error) && !entry.is_symlink(type_error)) continue;
    if (!is_windows_program_name(entry.path().filename().string())) continue;
    const fs::path relative = entry.path().lexically_relative(game_dir);
    if (!kept.contains(relative.generic_string())) picked.push_back(relative);
  }
  // A folder that cannot be read could hide a program Wine reads all the same.
  if (error) return system_failure("cannot look through " + game_dir.string(), error);

  SetAside result;
  if (picked.empty()) return result;
  auto folder = new_set_aside_folder(set_aside_root);
  if (!folder) return folder.failure();
  result.folder = *folder;
  for (const auto& relative : picked) {
    const fs::path target = *folder / relative;
    fs::create_directories(target.parent_path(), error);
    if (!error) move_file(game_dir / relative, target, error);
    if (error)
      return system_failure("cannot move " + (game_dir / relative).string() + " aside", error);
    result.moved.push_back(relative.generic_string());
  }
  return result;
}

}  // namespace ember
