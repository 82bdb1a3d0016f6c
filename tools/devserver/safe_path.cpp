/*
 * Maps request path text onto a file within a served folder, and compares folders.
 * resolve_served_file checks each piece of the text, then follows every link of both folder and
 * file and keeps only a regular file strictly beneath the folder. same_or_inside compares two
 * resolved_path results component by component, so "/srv/game" does not contain "/srv/gamekeys" as
 * a text prefix would suggest.
 */
#include "safe_path.h"

#include <algorithm>
#include <vector>

namespace ember::devserver {
namespace {

// Rejects empty pieces (left by "//" or a trailing "/"), "." and "..", and any piece holding a
// backslash or a NUL byte.
bool acceptable_component(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  return std::none_of(part.begin(), part.end(), [](char c) { return c == '\\' || c == '\0'; });
}

bool inside(const std::filesystem::path& root, const std::filesystem::path& candidate) {
  auto [root_end, candidate_at] =
      std::mismatch(root.begin(), root.end(), candidate.begin(), candidate.end());
  // True only when every component of root matches the start of candidate and candidate has at
  // least one more, so root is never inside itself.
  return root_end == root.end() && candidate_at != candidate.end();
}

// The path's components without the empty one a trailing "/" leaves.
std::vector<std::filesystem::path> components(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> parts;
  for (const auto& part : path) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

}  // namespace

std::filesystem::path resolved_path(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal() : resolved;
}

bool same_or_inside(const std::filesystem::path& outer, const std::filesystem::path& inner) {
  const auto outer_parts = components(resolved_path(outer));
  const auto inner_parts = components(resolved_path(inner));
  return outer_parts.size() <= inner_parts.size() &&
         std::equal(outer_parts.begin(), outer_parts.end(), inner_parts.begin());
}

std::optional<std::filesystem::path> resolve_served_file(const std::filesystem::path& root,
                                                         std::string_view relative) {
  namespace fs = std::filesystem;
  if (relative.empty() || relative.front() == '/') return std::nullopt;
  fs::path joined = root;
  std::size_t start = 0;
  // Runs while start <= size so the piece after the last "/" is checked too: "a/b/" yields "a",
  // "b" and then an empty piece, which is refused.
  while (start <= relative.size()) {
    std::size_t slash = relative.find('/', start);
    if (slash == std::string_view::npos) slash = relative.size();
    std::string_view part = relative.substr(start, slash - start);
    if (!acceptable_component(part)) return std::nullopt;
    joined /= std::string(part);
    start = slash + 1;
  }
  std::error_code ec;
  // Both sides are canonical, so a link inside root that leads out resolves to its real target and
  // fails the inside check; a missing file fails at canonical already.
  fs::path real_root = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  fs::path real_file = fs::canonical(joined, ec);
  if (ec || !inside(real_root, real_file)) return std::nullopt;
  if (!fs::is_regular_file(real_file, ec)) return std::nullopt;
  return real_file;
}

}  // namespace ember::devserver
