#include "files/safe_join.h"

#include <vector>

namespace ember {

std::optional<std::filesystem::path> safe_join(const std::filesystem::path& dir,
                                               std::string_view name) {
  if (name.empty() || name.front() == '/') return std::nullopt;
  if (name.find_first_of("\\:") != std::string_view::npos) return std::nullopt;

  std::vector<std::string_view> kept;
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
    kept.push_back(part);
  }
  if (kept.empty()) return std::nullopt;

  // Join the kept components rather than the raw text: a trailing "/" would make the
  // file's path look like a folder ("x.bin/" + ".part" is "x.bin/.part").
  std::filesystem::path joined = dir;
  for (std::string_view part : kept) joined /= part;
  return joined;
}

}  // namespace ember
