#pragma once
// The fast one of the two readers behind load_state: only the exact form save_state
// writes, which is what it meets on every start, at a fraction of the strict reader's
// cost. Whatever it declines goes to the strict reader (state_strict_reader.h), so both
// together give the strict reader's answer.

#include <optional>
#include <vector>

#include "files/state/launcher_state_map.h"

namespace ember {

// Nothing when the text is not in the compact form with plain ASCII strings; that
// says nothing about whether it is valid. When it accepts the text, the map takes it
// over (leaving `text` empty) and its records point into it.
std::optional<LauncherState> read_state_compact(std::vector<char>& text);

}  // namespace ember
