/*
 * Judges each archive entry's header before it is written. Names and link targets are split on "/"
 * into components, with empty ones and "." dropped. The rules then refuse absolute starts, ".."
 * climbs and names of the unpack folder itself. check_entry applies the rules that fit the entry's
 * kind and returns the first refusal as a Damaged failure.
 */
#include "wine/runtime_entry_policy.h"

#include <vector>

namespace ember {

namespace {

// The components that name something: empty ones (from "//" or a final "/") and "."
// change nothing.
std::vector<std::string_view> meaningful_components(std::string_view path) {
  std::vector<std::string_view> parts;
  // Example: "a//./b/" yields "a" then "b": the empty part and "." are skipped, and the final "/"
  // leaves nothing to loop on.
  while (!path.empty()) {
    auto slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") parts.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

}  // namespace

Outcome check_entry_name(std::string_view name) {
  if (name.starts_with('/'))
    return Failure{ErrorCode::Damaged, "the name " + std::string(name) + " is absolute"};
  for (auto part : meaningful_components(name)) {
    if (part == "..") {
      return Failure{ErrorCode::Damaged,
                     "the name " + std::string(name) + " leads out of the runtime folder"};
    }
  }
  return {};
}

bool names_the_unpack_folder(std::string_view name) { return meaningful_components(name).empty(); }

Outcome check_symlink_target(std::string_view name, std::string_view target) {
  auto refusal = [&] {
    return Failure{ErrorCode::Damaged, "the link " + std::string(name) +
                                           " points outside the runtime folder (" +
                                           std::string(target) + ")"};
  };
  if (target.empty() || target.starts_with('/')) return refusal();
  // The link lives in its parent folder: that many ".." reach the unpack folder.
  const auto own_parts = meaningful_components(name);
  // A name with no components has no parent folder to count from.
  if (own_parts.empty()) return refusal();
  // Example: at "bin/wine" the depth is 1. "../lib/x" climbs once and passes. "../../x" climbs
  // twice and is refused. "lib/../x" steps down before its ".." and is refused.
  const std::size_t depth = own_parts.size() - 1;
  std::size_t climbed = 0;
  bool went_down = false;
  for (auto part : meaningful_components(target)) {
    if (part != "..") {
      went_down = true;
      continue;
    }
    if (went_down || ++climbed > depth) return refusal();
  }
  return {};
}

Outcome check_hardlink_target(std::string_view target) {
  auto refusal = [&] {
    return Failure{ErrorCode::Damaged, "the hard link to " + std::string(target) +
                                           " points outside the runtime folder"};
  };
  // An empty target or "." names no entry, only the folder itself, and is refused.
  if (target.starts_with('/') || names_the_unpack_folder(target)) return refusal();
  for (auto part : meaningful_components(target)) {
    if (part == "..") return refusal();
  }
  return {};
}

Outcome check_entry(std::string_view name, EntryKind kind, std::string_view link_target) {
  if (Outcome named = check_entry_name(name); !named) return named;
  switch (kind) {
    case EntryKind::File:
    case EntryKind::Folder: break;
    case EntryKind::Hardlink:
      if (Outcome linked = check_hardlink_target(link_target); !linked) return linked;
      break;
    case EntryKind::Symlink:
      if (Outcome linked = check_symlink_target(name, link_target); !linked) return linked;
      break;
    case EntryKind::Other:
      return Failure{ErrorCode::Damaged,
                     "the entry " + std::string(name) + " is a device node, pipe or socket"};
  }
  // For example, "." or "./" as a file or link would take the unpack folder's place.
  if (names_the_unpack_folder(name) && kind != EntryKind::Folder) {
    return Failure{ErrorCode::Damaged,
                   "the entry " + std::string(name) + " would replace the runtime folder itself"};
  }
  return {};
}

}  // namespace ember
