#include "play/carried_roots.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <span>

#include "base/small_file.h"
#include "base/text.h"
#include "store/server_candidates.h"

namespace ember {

// Built in from this folder's trusted_root.json (see CMakeLists.txt).
std::span<const unsigned char> trusted_root_json();

namespace {

// Far above a root with a handful of keys.
constexpr std::size_t MAX_CARRIED_ROOT_BYTES = 512 * 1024;

Failure unreadable(std::string_view why) {
  return Failure{
      ErrorCode::Damaged,
      "The launcher's trusted root of signed releases cannot be read: " + std::string(why) + "."};
}

}  // namespace

Result<std::optional<CarriedRoot>> read_carried_root(std::string_view text) {
  if (text::trim_white_space(text).empty()) return std::optional<CarriedRoot>();
  const auto document = nlohmann::json::parse(text, nullptr, false);
  if (!document.is_object()) return unreadable("it is not a JSON object");
  const auto servers = document.find("servers");
  const auto root = document.find("root");
  if (servers == document.end() || !servers->is_array() || servers->empty())
    return unreadable("it names no server address");
  if (root == document.end() || !root->is_object()) return unreadable("it holds no root");
  CarriedRoot carried;
  for (const auto& server : *servers) {
    const auto url =
        server.is_string() ? normalise_server_url(server.get<std::string>()) : std::nullopt;
    if (!url) return unreadable("a server address in it is not one");
    carried.servers.push_back(*url);
  }
  carried.root = root->dump();
  return std::optional<CarriedRoot>(std::move(carried));
}

Result<std::vector<CarriedRoot>> carried_roots(
    const std::optional<std::filesystem::path>& executable_dir) {
  std::vector<CarriedRoot> roots;
  if (executable_dir) {
    const auto file = *executable_dir / TRUSTED_ROOT_FILE;
    const auto content = read_small_file(file, MAX_CARRIED_ROOT_BYTES);
    if (content) {
      auto carried = read_carried_root(*content);
      if (!carried) return carried.failure();
      if (*carried) roots.push_back(std::move(**carried));
    } else if (content.error() != std::errc::no_such_file_or_directory) {
      return unreadable(file.string() + ": " + content.error().message());
    }
  }
  const auto built_in = trusted_root_json();
  auto carried = read_carried_root(
      std::string_view(reinterpret_cast<const char*>(built_in.data()), built_in.size()));
  if (!carried) return carried.failure();
  if (*carried) roots.push_back(std::move(**carried));
  return roots;
}

std::optional<std::string> root_for_server(const std::vector<CarriedRoot>& roots,
                                           std::string_view server_url) {
  const auto url = normalise_server_url(server_url);
  if (!url) return std::nullopt;
  for (const auto& carried : roots) {
    for (const auto& server : carried.servers) {
      if (server == *url) return carried.root;
    }
  }
  return std::nullopt;
}

}  // namespace ember
