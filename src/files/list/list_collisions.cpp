#include "files/list/list_collisions.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "files/list/safe_join.h"
#include "files/state/launcher_state.h"

namespace ember {
namespace {

constexpr std::array<std::string_view, 2> RECORD_FILES = {".launcher-state.json",
                                                          ".launcher-state.json.tmp"};
static_assert(RECORD_FILES[0] == STATE_FILE_NAME);

// What else a file's name stands for on disk while it is written: the download's side
// file, and the one small files are replaced through.
constexpr std::array<std::string_view, 2> SIDE_ENDINGS = {".part", ".tmp"};

std::optional<std::string_view> side_file_stem(std::string_view name) {
  for (const std::string_view ending : SIDE_ENDINGS)
    if (name.size() > ending.size() && name.ends_with(ending))
      return name.substr(0, name.size() - ending.size());
  return std::nullopt;
}

// Two passes through two hash maps. The first takes every joined name (and the
// launcher's own), so a name met twice is found there; the second finds an entry
// that is another's side file, and a folder some entry needs where a file (or a
// file's side file) lies. Each folder is looked at once, by the first entry below it.
class CollisionFinder {
 public:
  CollisionFinder(const std::vector<FileEntry>& files,
                  std::span<const std::string_view> launcher_files)
      : files_(files) {
    launcher_files_.assign(RECORD_FILES.begin(), RECORD_FILES.end());
    launcher_files_.insert(launcher_files_.end(), launcher_files.begin(), launcher_files.end());
  }

  std::optional<std::string> find() {
    names_.reserve(files_.size() + launcher_files_.size());
    for (std::size_t i = 0; i < launcher_files_.size(); ++i)
      names_.emplace(launcher_files_[i], files_.size() + i);
    joined_.resize(files_.size());
    for (std::size_t index = 0; index < files_.size(); ++index) {
      const std::optional<std::string_view> name = joined(files_[index].path);
      if (!name) continue;  // verification refuses it before anything is written
      joined_[index] = *name;
      const auto [at, fresh] = names_.try_emplace(*name, index);
      if (!fresh) return share_a_file(at->second, index);
    }
    for (std::size_t i = 0; i < launcher_files_.size(); ++i)
      if (auto found = side_file_meeting(launcher_files_[i], files_.size() + i)) return found;
    for (std::size_t index = 0; index < files_.size(); ++index) {
      if (joined_[index].empty()) continue;
      if (auto found = side_file_meeting(joined_[index], index)) return found;
      if (auto found = folder_meeting(joined_[index], index)) return found;
    }
    return std::nullopt;
  }

 private:
  // The listed file whose side file `name` is. The launcher writes its own files
  // through no side file.
  std::optional<std::size_t> side_file_of(std::string_view name) const {
    const auto stem = side_file_stem(name);
    if (!stem) return std::nullopt;
    const auto other = names_.find(*stem);
    if (other == names_.end() || other->second >= files_.size()) return std::nullopt;
    return other->second;
  }

  std::optional<std::string> side_file_meeting(std::string_view name, std::size_t owner) const {
    if (auto other = side_file_of(name)) return share_a_file(*other, owner);
    return std::nullopt;
  }

  // A folder `name` needs is a file, or a listed file's side file. Walked from the
  // innermost folder out, up to one an earlier entry has already needed.
  std::optional<std::string> folder_meeting(std::string_view name, std::size_t index) {
    for (std::size_t slash = name.rfind('/'); slash != std::string_view::npos && slash != 0;
         slash = name.rfind('/', slash - 1)) {
      const std::string_view folder = name.substr(0, slash);
      if (!folders_.insert(folder).second) break;
      if (const auto other = names_.find(folder); other != names_.end())
        return file_and_folder(other->second, index);
      if (auto other = side_file_of(folder)) return file_and_folder(*other, index);
    }
    return std::nullopt;
  }

  // The name as safe_join would join it below the folder; nothing when it refuses.
  std::optional<std::string_view> joined(const std::string& path) {
    scratch_.clear();
    if (!append_safe_name(scratch_, path)) return std::nullopt;
    if (scratch_ == path) return std::string_view(path);  // the list's own text stays put
    return std::string_view(respelt_.emplace_back(scratch_));
  }

  std::string describe(std::size_t owner) const {
    if (owner < files_.size()) return files_[owner].path;
    return "the launcher's own " + std::string(launcher_files_[owner - files_.size()]);
  }
  std::string share_a_file(std::size_t one, std::size_t other) const {
    return pair(one, other) + " would share a file.";
  }
  std::string file_and_folder(std::size_t one, std::size_t other) const {
    return pair(one, other) + " would need one name as both a file and a folder.";
  }
  // Entries in list order, and the launcher's own files after them.
  std::string pair(std::size_t one, std::size_t other) const {
    return describe(std::min(one, other)) + " and " + describe(std::max(one, other));
  }

  const std::vector<FileEntry>& files_;
  std::vector<std::string_view> launcher_files_;
  // Joined name -> the entry it belongs to; from files_.size() on, the launcher's names.
  std::unordered_map<std::string_view, std::size_t> names_;
  std::vector<std::string_view> joined_;  // per entry; empty for a name safe_join refuses
  std::unordered_set<std::string_view> folders_;
  // Joined names that differ from the list's text; a deque keeps them in place.
  std::deque<std::string> respelt_;
  std::string scratch_;
};

}  // namespace

std::optional<std::string> find_shared_file(const std::vector<FileEntry>& files,
                                            std::span<const std::string_view> launcher_files) {
  return CollisionFinder(files, launcher_files).find();
}

}  // namespace ember
