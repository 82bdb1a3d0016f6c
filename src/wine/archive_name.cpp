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

}  // namespace ember
