#include "files/list_collisions.h"

#include <array>
#include <cstddef>
#include <deque>
#include <unordered_map>

#include "files/launcher_state.h"
#include "files/safe_join.h"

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

// Walks the list once, each entry against those before it and the launcher's own
// names, through two hash maps: the joined names of files, and the folders they need.
class CollisionFinder {
 public:
  CollisionFinder(const std::vector<FileEntry>& files,
                  std::span<const std::string_view> launcher_files)
      : files_(files) {
    launcher_files_.assign(RECORD_FILES.begin(), RECORD_FILES.end());
    launcher_files_.insert(launcher_files_.end(), launcher_files.begin(), launcher_files.end());
    names_.reserve(files.size() + launcher_files_.size());
    for (std::size_t i = 0; i < launcher_files_.size(); ++i)
      names_.emplace(launcher_files_[i], files.size() + i);
  }

  std::optional<std::string> find() {
    for (std::size_t index = 0; index < files_.size(); ++index) {
      const std::optional<std::string_view> name = joined(files_[index].path);
      if (!name) continue;  // verification refuses it before anything is written
      if (auto found = meeting(*name, index)) return found;
      names_.emplace(*name, index);
      for (std::size_t slash = name->find('/'); slash != std::string_view::npos;
           slash = name->find('/', slash + 1))
        folders_.emplace(name->substr(0, slash), index);
    }
    return std::nullopt;
  }

 private:
  std::optional<std::string> meeting(std::string_view name, std::size_t index) {
    // The same file, or this entry's side file where another file lies.
    if (auto other = file_named(name)) return share_a_file(*other, index);
    for (const std::string_view ending : SIDE_ENDINGS)
      if (auto other = file_named(with_ending(name, ending))) return share_a_file(*other, index);
    // This entry is another entry's side file.
    if (auto stem = side_file_stem(name))
      if (auto other = entry_named(*stem)) return share_a_file(*other, index);
    // A folder this entry needs is another's file, or its side file.
    for (std::size_t slash = name.find('/'); slash != std::string_view::npos;
         slash = name.find('/', slash + 1)) {
      const std::string_view folder = name.substr(0, slash);
      if (auto other = file_named(folder)) return file_and_folder(*other, index);
      if (auto stem = side_file_stem(folder))
        if (auto other = entry_named(*stem)) return file_and_folder(*other, index);
    }
    // This entry, or its side file, is a folder another entry needs.
    if (auto other = folder_named(name)) return file_and_folder(*other, index);
    for (const std::string_view ending : SIDE_ENDINGS)
      if (auto other = folder_named(with_ending(name, ending)))
        return file_and_folder(*other, index);
    return std::nullopt;
  }

  // The name as safe_join would join it below the folder; nothing when it refuses.
  std::optional<std::string_view> joined(const std::string& path) {
    scratch_.clear();
    if (!append_safe_name(scratch_, path)) return std::nullopt;
    if (scratch_ == path) return std::string_view(path);  // the list's own text stays put
    return std::string_view(respelt_.emplace_back(scratch_));
  }

  std::string_view with_ending(std::string_view name, std::string_view ending) {
    scratch_.assign(name);
    scratch_ += ending;
    return scratch_;
  }

  static std::optional<std::size_t> owner(
      const std::unordered_map<std::string_view, std::size_t>& map, std::string_view name) {
    const auto found = map.find(name);
    if (found == map.end()) return std::nullopt;
    return found->second;
  }
  std::optional<std::size_t> file_named(std::string_view name) const { return owner(names_, name); }
  std::optional<std::size_t> folder_named(std::string_view name) const {
    return owner(folders_, name);
  }
  // A listed file only: the launcher writes its own files through no side file.
  std::optional<std::size_t> entry_named(std::string_view name) const {
    const auto other = file_named(name);
    if (other && *other >= files_.size()) return std::nullopt;
    return other;
  }

  std::string describe(std::size_t owner) const {
    if (owner < files_.size()) return files_[owner].path;
    return "the launcher's own " + std::string(launcher_files_[owner - files_.size()]);
  }
  std::string share_a_file(std::size_t earlier, std::size_t index) const {
    return pair(earlier, index) + " would share a file.";
  }
  std::string file_and_folder(std::size_t earlier, std::size_t index) const {
    return pair(earlier, index) + " would need one name as both a file and a folder.";
  }
  // The entry first, and of two entries the earlier one.
  std::string pair(std::size_t earlier, std::size_t index) const {
    if (earlier >= files_.size()) return describe(index) + " and " + describe(earlier);
    return describe(earlier) + " and " + describe(index);
  }

  const std::vector<FileEntry>& files_;
  std::vector<std::string_view> launcher_files_;
  // Joined name -> the entry it belongs to; from files_.size() on, the launcher's names.
  std::unordered_map<std::string_view, std::size_t> names_;
  // Folder -> the first entry that needs it.
  std::unordered_map<std::string_view, std::size_t> folders_;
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
