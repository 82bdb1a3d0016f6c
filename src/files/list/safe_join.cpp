#include "files/list/safe_join.h"

#include <utility>

namespace ember {

bool append_safe_name(std::string& path, std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.find_first_of("\\:") != std::string_view::npos) return false;
  // The system ends a name at a NUL byte, so "..\0" would name the folder above and
  // "a\0b" the file "a": what was checked would not be what is opened.
  if (name.find('\0') != std::string_view::npos) return false;

  // Only the normal components are joined, as one string (path's own append re-parses
  // the whole path at every step). Joining the components rather than the raw text
  // also keeps a trailing "/" from making the file look like a folder ("x.bin/" +
  // ".part" would be "x.bin/.part").
  bool first = true;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    if (part == "..") return false;
    if (part == ".") {
      if (first) return false;
      continue;
    }
    first = false;
    if (!path.empty() && path.back() != '/') path += '/';
    path += part;
  }
  return true;
}

std::optional<std::filesystem::path> safe_join(const std::filesystem::path& dir,
                                               std::string_view name) {
  std::string joined = dir.native();
  if (!append_safe_name(joined, name)) return std::nullopt;
  return std::filesystem::path(std::move(joined));
}

}  // namespace ember
