#include "wine/repair_record.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "store/small_file.h"
#include "store/system_error_text.h"

namespace ember {
namespace {

std::filesystem::path record_file(const WineSetup& setup) { return setup.runtime / "repair-tried"; }

std::string folded(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::string repair_key(const Manifest& list, std::vector<std::string> paths) {
  std::sort(paths.begin(), paths.end());
  std::string key;
  for (const auto& path : paths) {
    std::string digest;
    for (const auto& entry : list.files)
      if (entry.path == path) digest = folded(entry.sha256);
    key += path + " " + digest + "\n";
  }
  return key;
}

bool repair_was_tried(const WineSetup& setup, const std::string& key) {
  return read_small_file(record_file(setup), 64 * 1024) == key;
}

Outcome note_repair(const WineSetup& setup, const std::string& key) {
  const std::filesystem::path file = record_file(setup);
  if (const ReplaceError failed =
          replace_small_file(file, key, FileAccess::Default, Durability::Flushed))
    return Failure{"cannot write " + file.string() + ": " + system_error_text(failed.error)};
  return {};
}

void forget_repairs(const WineSetup& setup) {
  // A note that stays only costs the next failure its repair.
  (void)::unlink(record_file(setup).c_str());
}

}  // namespace ember
