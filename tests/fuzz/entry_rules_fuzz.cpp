// The rules for a runtime archive's entries, against a plain walk through the names:
// whatever they admit stays inside the unpack folder, seen from where it is written.
// Input: one byte for the kind (f, d, s, h, anything else), the name, a NUL byte,
// the link target.

#include <optional>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "wine/runtime_entry_policy.h"

using namespace ember;

namespace {

EntryKind kind_of(char c) {
  switch (c) {
    case 'f': return EntryKind::File;
    case 'd': return EntryKind::Folder;
    case 's': return EntryKind::Symlink;
    case 'h': return EntryKind::Hardlink;
    default: return EntryKind::Other;
  }
}

// The folders passed through from the unpack folder, or nothing when a ".." climbs
// above it. Empty components and "." stay where they are.
using Walk = std::vector<std::string_view>;
std::optional<Walk> walk(Walk from, std::string_view path) {
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (part == "..") {
      if (from.empty()) return std::nullopt;
      from.pop_back();
    } else if (!part.empty() && part != ".") {
      from.push_back(part);
    }
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return from;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const EntryKind kind = kind_of(static_cast<char>(data[0]));
  const auto fields = fuzz::parts(fuzz::as_text(data + 1, size - 1), 2);
  const std::string_view name = fields[0];
  const std::string_view target = fields[1];

  const bool admitted = check_entry(name, kind, target).ok();
  if (!check_entry_name(name)) fuzz::check(!admitted, "a refused name refuses the entry");
  if (!admitted) return 0;

  fuzz::check(kind != EntryKind::Other, "no device, pipe or socket is admitted");
  fuzz::check(!name.starts_with('/'), "no absolute name is admitted");
  const auto at = walk({}, name);
  fuzz::check(at.has_value(), "an admitted name stays inside the folder");
  fuzz::check(kind == EntryKind::Folder || !at->empty(),
              "only a folder may name the unpack folder itself");

  if (kind == EntryKind::Symlink) {
    fuzz::check(!target.empty() && !target.starts_with('/'), "a link target is relative");
    Walk parent = *at;
    parent.pop_back();
    fuzz::check(walk(parent, target).has_value(), "a link points inside the folder");
  } else if (kind == EntryKind::Hardlink) {
    fuzz::check(!target.starts_with('/'), "a hard link target is relative");
    const auto linked = walk({}, target);
    fuzz::check(linked && !linked->empty(), "a hard link names an entry inside the folder");
  }
  return 0;
}
