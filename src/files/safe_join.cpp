#include "files/safe_join.h"

#include <string>
#include <utility>

namespace ember {

std::optional<std::filesystem::path> safe_join(const std::filesystem::path& dir,
                                               std::string_view name) {
  if (name.empty() || name.front() == '/') return std::nullopt;
  if (name.find_first_of("\\:") != std::string_view::npos) return std::nullopt;

  // Only the normal components are joined, as one string (path's own append re-parses
  // the whole path at every step). Joining the components rather than the raw text
  // also keeps a trailing "/" from making the file look like a folder ("x.bin/" +
  // ".part" would be "x.bin/.part").
  std::string joined = dir.native();
  bool first = true;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    if (part == "..") return std::nullopt;
    if (part == ".") {
      if (first) return std::nullopt;
      continue;
    }
    first = false;
    if (!joined.empty() && joined.back() != '/') joined += '/';
    joined += part;
  }
  return std::filesystem::path(std::move(joined));
}

}  // namespace ember
