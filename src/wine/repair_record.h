#pragma once
// Self-repair of the runtime goes once per archive: when a Wine the record vouches for
// does not start, its archive is fetched and unpacked again, but when Wine cannot start
// for a reason that is not damage (a data folder mounted noexec, a missing system
// library) that would download the whole runtime on every Play. So the archives tried
// are noted in <runtime>/repair-tried, by path and digest, until a start succeeds.

#include <string>
#include <vector>

#include "base/result.h"
#include "files/list/manifest.h"
#include "wine/wine_setup.h"

namespace ember {

// What names the repair of these list paths: each with its digest from the list, one
// per line, sorted, letter case of the digests folded.
std::string repair_key(const Manifest& list, std::vector<std::string> paths);

// True when a repair of exactly these archives was tried and no start succeeded since.
bool repair_was_tried(const WineSetup& setup, const std::string& key);

// Notes the repair before it begins (on disk, so a crash in the middle counts too).
Outcome note_repair(const WineSetup& setup, const std::string& key);

// A start succeeded: the next failure may repair again.
void forget_repairs(const WineSetup& setup);

}  // namespace ember
