#include "wine/archive_name.h"

namespace ember {

namespace {
constexpr std::string_view ARCHIVE_ENDING = ".tar.zst";
}

bool is_runtime_archive(std::string_view list_path) { return list_path.ends_with(ARCHIVE_ENDING); }

std::optional<std::string> runtime_archive_name(std::string_view list_path) {
  if (!is_runtime_archive(list_path)) return std::nullopt;
  std::string_view stem = list_path.substr(0, list_path.size() - ARCHIVE_ENDING.size());
  return std::string(stem.substr(0, stem.find('-')));
}

bool is_usable_archive_name(std::string_view name) {
  const std::string_view first = name.substr(0, name.find('/'));
  if (first == "dl" || first == "installed.json") return false;
  // Every component must name a folder of its own; an empty one (from "//" or a
  // leading or trailing "/") is refused too, so the rule stays easy to read.
  for (;;) {
    const auto slash = name.find('/');
    const std::string_view part = name.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    name.remove_prefix(slash + 1);
  }
}

}  // namespace ember
