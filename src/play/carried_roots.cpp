#include "play/carried_roots.h"

#include <algorithm>
#include <cerrno>
#include <span>

#include "base/small_file.h"
#include "base/strict_json_document.h"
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

// `where` goes before the reason: the installed file's name, so the player can find it.
Result<CarriedRoot> read_document(std::string_view text, const std::string& where) {
  // A file of the publisher's own: a key twice is a fault, not a choice.
  StrictDocumentRules rules;
  rules.wording = JsonWording::Description;
  const auto document = read_strict_document(text, rules);
  if (!document) return unreadable(where + "it is not JSON (" + document.error() + ")");
  if (!document->is_object()) return unreadable(where + "it is not a JSON object");
  const auto servers = document->find("servers");
  const auto root = document->find("root");
  if (servers == document->end() || !servers->is_array() || servers->empty())
    return unreadable(where + "it names no server address");
  if (root == document->end() || !root->is_object()) return unreadable(where + "it holds no root");
  CarriedRoot carried;
  for (const auto& server : *servers) {
    const auto key =
        server.is_string() ? server_address_key(server.get<std::string>()) : std::nullopt;
    if (!key) return unreadable(where + "a server address in it is not one");
    carried.servers.push_back(*key);
  }
  carried.root = root->dump();
  return carried;
}

}  // namespace

Result<std::optional<CarriedRoot>> read_carried_root(std::string_view text) {
  if (text::trim_white_space(text).empty()) return std::optional<CarriedRoot>();
  auto carried = read_document(text, "");
  if (!carried) return carried.failure();
  return std::optional<CarriedRoot>(std::move(*carried));
}

Result<std::vector<CarriedRoot>> carried_roots(
    const std::optional<std::filesystem::path>& executable_dir) {
  std::vector<CarriedRoot> roots;
  if (executable_dir) {
    const auto file = *executable_dir / TRUSTED_ROOT_FILE;
    const auto content = read_small_file(file, MAX_CARRIED_ROOT_BYTES);
    if (content) {
      // An installed file is there to name a root; an empty one is a damaged one.
      if (text::trim_white_space(*content).empty())
        return unreadable(file.string() + ": it is empty");
      auto carried = read_document(*content, file.string() + ": ");
      if (!carried) return carried.failure();
      roots.push_back(std::move(*carried));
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
  const auto key = server_address_key(server_url);
  if (!key) return std::nullopt;
  for (const auto& carried : roots) {
    // Read from a file they are written one way already; handed in, they may not be.
    const bool named =
        std::any_of(carried.servers.begin(), carried.servers.end(),
                    [&](const std::string& server) { return server_address_key(server) == key; });
    if (named) return carried.root;
  }
  return std::nullopt;
}

bool roots_name_any(const std::vector<CarriedRoot>& roots,
                    const std::vector<std::string>& servers) {
  return std::any_of(servers.begin(), servers.end(), [&](const std::string& server) {
    return root_for_server(roots, server).has_value();
  });
}

}  // namespace ember
