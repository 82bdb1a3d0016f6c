#pragma once
// One Play at a time per data folder. Two launchers playing at once would share the
// side files of the downloads, the runtime's unpack folder (each removing the other's)
// and the Wine prefix; the second one is turned away before it touches anything.

#include <filesystem>

#include "base/result.h"
#include "base/unique_fd.h"

namespace ember {

// What a player reads when another launcher holds the lock.
inline constexpr const char* PLAY_LOCK_HELD =
    "Another Emberfallow launcher is already updating or starting the game. Wait until it has "
    "finished, then press Play again.";

// Takes the lock on "<data_dir>/play.lock" (an flock, so it goes with the process that
// held it, however that ends), creating the folder and the file when needed. The lock
// lasts as long as the returned descriptor stays open. Fails at once when it is held.
Result<UniqueFd> take_play_lock(const std::filesystem::path& data_dir);

}  // namespace ember
