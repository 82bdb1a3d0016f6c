/*
 * Keeps the self-repair record as one file under the runtime folder. repair_key turns archive
 * paths into text, note_repair writes that text, repair_was_tried compares the file with a key,
 * and forget_repairs deletes the file.
 */
#include "wine/repair_record.h"

#include <unistd.h>

#include <algorithm>

#include "base/ascii_case.h"
#include "base/small_file.h"
#include "base/system_error_text.h"

namespace ember {
namespace {

std::filesystem::path record_file(const WineSetup& setup) { return setup.runtime / "repair-tried"; }

}  // namespace

// Sorting makes the key the same whatever order the paths come in. A path the list lacks gets an
// empty digest, and a path listed twice takes the last entry's digest.
std::string repair_key(const Manifest& list, std::vector<std::string> paths) {
  std::sort(paths.begin(), paths.end());
  std::string key;
  for (const auto& path : paths) {
    std::string digest;
    for (const auto& entry : list.files)
      if (entry.path == path) digest = to_ascii_lower(entry.sha256);
    key += path;
    key += " ";
    key += digest;
    key += "\n";
  }
  return key;
}

bool repair_was_tried(const WineSetup& setup, const std::string& key) {
  // Anything read_small_file cannot return counts as not tried.
  const auto kept = read_small_file(record_file(setup), 64 * 1024);
  return kept && *kept == key;
}

Outcome note_repair(const WineSetup& setup, const std::string& key) {
  const std::filesystem::path file = record_file(setup);
  if (const ReplaceError failed =
          replace_small_file(file, key, FileAccess::Default, Durability::Flushed))
    return system_failure("cannot write " + file.string(), failed.error);
  return {};
}

void forget_repairs(const WineSetup& setup) {
  // A note that stays only costs the next failure its repair.
  (void)::unlink(record_file(setup).c_str());
}

}  // namespace ember
